// Windows: there are no signals; --inventory watches the console's events
// (CBatchSignals.cpp), and names are looked up in the hosts file first.
#include "CSystemHelpText.h"

namespace kestrel {

const char* CSystemHelpText::ProgramName() {
    return "kestrel-cli.exe";
}

const char* CSystemHelpText::HostsSource() {
    return "the hosts file";
}

const char* CSystemHelpText::Proxies() {
    return "--proxy-command and --via are refused on Windows in this version: a router is\n"
           "reached by a direct connection to its port 23.";
}

const char* CSystemHelpText::Stops() {
    return "Stops: a single run ended by Ctrl+C, Ctrl+Break or the console closing still\n"
           "prints how far it got (with --json its object, \"outcome\": \"interrupted\").\n"
           "With --inventory the first Ctrl+C or Ctrl+Break starts no more routers and lets\n"
           "the running ones finish; a second ends the running ones. The console closing,\n"
           "the user logging off or the system shutting down ends them at once, as Windows\n"
           "ends the program soon after.";
}

const char* CSystemHelpText::EndingStatuses() {
    return "130  ended by Ctrl+C or Ctrl+Break (interrupted); with --inventory, once the\n"
           "     running routers have ended and the summary is printed\n"
           "143  ended by the console closing, the user logging off or the system shutting\n"
           "     down (interrupted)\n"
           "A kestrel-cli.exe --inventory ended from outside (Task Manager, taskkill /F)\n"
           "cannot end its children: the routers already running finish on their own\n"
           "(their results are lost), and no more are started.";
}

}  // namespace kestrel
