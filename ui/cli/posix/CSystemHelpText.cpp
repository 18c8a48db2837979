// Linux: the program is ended by signals, and names are looked up in
// /etc/hosts first.
#include "CSystemHelpText.h"

namespace kestrel {

const char* CSystemHelpText::ProgramName() {
    return "kestrel-cli";
}

const char* CSystemHelpText::HostsSource() {
    return "/etc/hosts";
}

const char* CSystemHelpText::Proxies() {
    return "With --proxy-command, the Telnet connection is the standard input and output of\n"
           "COMMAND, run by /bin/sh -c with %h replaced by the router's address, %p by the\n"
           "port and %% by %, as OpenSSH's ProxyCommand. --via [USER@]HOST[:PORT] is\n"
           "ssh -o BatchMode=yes -W %h:%p through that jump host, with your ~/.ssh/config,\n"
           "agent and known_hosts; with --inventory all routers share one SSH connection\n"
           "per jump host. The proxy's last line of standard error follows a failure.";
}

const char* CSystemHelpText::Stops() {
    return "Signals: a single run ended by SIGINT (Ctrl+C), SIGTERM or SIGHUP (a closed\n"
           "terminal) still prints how far it got (with --json its object, \"outcome\":\n"
           "\"interrupted\") and exits with 128 + the signal's number. With --inventory the\n"
           "first of them starts no more routers and lets the running ones finish; a second\n"
           "of any of them ends the running ones, which report how far they got.";
}

const char* CSystemHelpText::EndingStatuses() {
    return "129  ended by SIGHUP (interrupted); with --inventory, once the running routers\n"
           "     have ended and the summary is printed\n"
           "130  ended by SIGINT, Ctrl+C (interrupted); likewise\n"
           "143  ended by SIGTERM (interrupted); likewise\n"
           "A kestrel-cli --inventory killed with SIGKILL cannot end its children: the\n"
           "routers already running finish on their own (their results are lost), and no\n"
           "more are started.";
}

}  // namespace kestrel
