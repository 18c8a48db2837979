#pragma once

#include <string>

// What the command line asks for. Passwords are never part of it.
struct CliOptions {
    std::string address;
    bool httpdOn = false;
    bool upnpOn = false;
    bool hasPasswordFile = false;
    std::string passwordFile;  // "-" for standard input
    int port = 23;
    bool json = false;
};

// The program's arguments:
//   kestrel-cli --address ADDRESS --httpd on|off --upnp on|off
//               [--password-file FILE] [--port N] [--json]
// plus --help and --version.
class CCommandLine {
public:
    CCommandLine();

    // False when the program ends here: after --help or --version (exit
    // status 0) or a usage error (1, the reason printed on standard error).
    bool Parse(int argc, const char* const* argv);
    int ExitStatus() const { return m_nExitStatus; }
    const CliOptions& Options() const { return m_options; }

private:
    CliOptions m_options;
    std::string m_strHttpd;
    std::string m_strUpnp;
    int m_nExitStatus = 0;
};
