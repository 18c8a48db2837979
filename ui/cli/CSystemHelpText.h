#pragma once

namespace kestrel {

// The parts of kestrel-cli's --help text that differ between the systems:
// the program's name, where a host name is looked up and how the program
// can be ended from outside (signals on Linux, the console on Windows).
class CSystemHelpText {
public:
    // As the user types it: "kestrel-cli", "kestrel-cli.exe".
    static const char* ProgramName();
    // Where a host name's address comes from, before "or DNS".
    static const char* HostsSource();
    // How --proxy-command and --via reach a router, where they can.
    static const char* Proxies();
    // What a stop from outside does to a single run and to --inventory.
    static const char* Stops();
    // The exit status lines after 8, each ended by a line end but the last.
    static const char* EndingStatuses();
};

}  // namespace kestrel
