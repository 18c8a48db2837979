#pragma once

#include <initializer_list>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kestrel {

// What the command line asks for. Passwords are never part of it.
struct CliOptions {
    std::string address;
    bool httpdOn = false;
    bool upnpOn = false;
    bool hasPasswordFile = false;
    std::string passwordFile;  // "-" for standard input
    int port = 23;             // with an inventory: for the rows that give none
    bool json = false;
    // Batch mode: the routers and their choices come from this file.
    bool hasInventory = false;
    std::string inventory;
    int jobs = 16;  // routers run at once in batch mode
    // Telnet through this command's standard input and output instead of a
    // TCP connection (CProxyCommand's template); --via gives one too.
    std::string proxyCommand;
    std::string via;  // [USER@]HOST[:PORT] of an SSH jump host, as given
};

// The program's arguments, one router's or an inventory's; the options and
// the usage text that --help prints are in CCommandLine.cpp.
class CCommandLine {
public:
    CCommandLine();

    // False when the program ends here: after --help or --version (exit
    // status 0) or a usage error (1, the reason printed on standard error).
    bool Parse(int argc, const char* const* argv);
    int ExitStatus() const { return m_nExitStatus; }
    const CliOptions& Options() const { return m_options; }

    // Each router is a child process with a pipe to this one.
    static constexpr int kMaxJobs = 1000;

private:
    CLI::Option* AddBatchOptions(CLI::App& app);
    void AddProxyOptions(CLI::App& app);
    // The proxy options checked and --via turned into its command.
    void CheckProxyOptions();
    static void RequireSingleRouter(std::initializer_list<const CLI::Option*> options);

    CliOptions m_options;
    std::string m_strHttpd;
    std::string m_strUpnp;
    int m_nExitStatus = 0;
};

}  // namespace kestrel
