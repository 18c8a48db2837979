#include "CCommandLine.h"

#include <CLI/CLI.hpp>

#include "ExitStatus.h"
#include "VersionInfo.h"

namespace {

constexpr const char* kDescription =
    "Switches the router's web server (\"httpd service\") and UPnP (\"upnp use\") on or off "
    "over its Telnet console and saves the change, exactly as the Kestrel dialog does.";

constexpr const char* kFooter =
    "Passwords are never taken from the command line or the environment. Without\n"
    "--password-file they are asked for on the terminal, without echo.\n"
    "Messages go to standard error, one per line; --json adds a summary on standard output.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  usage error\n"
    "  2  input refused (address or password)\n"
    "  3  no response, communication error or connection failure\n"
    "  4  login password refused\n"
    "  5  administrator password refused\n"
    "  6  administrator mode held by another user\n"
    "  7  a setting or the save failed";

}  // namespace

CCommandLine::CCommandLine() = default;

bool CCommandLine::Parse(int argc, const char* const* argv) {
    CLI::App app(kDescription, "kestrel-cli");
    app.footer(kFooter);
    app.set_version_flag("--version", kAboutVersionText, "Print the version and exit");
    app.add_option("--address", m_options.address, "IPv4 address of the router")
        ->required()
        ->type_name("ADDRESS");
    app.add_option("--httpd", m_strHttpd, "\"httpd service\": on or off")
        ->required()
        ->check(CLI::IsMember({"on", "off"}).description(""))
        ->type_name("on|off");
    app.add_option("--upnp", m_strUpnp, "\"upnp use\": on or off")
        ->required()
        ->check(CLI::IsMember({"on", "off"}).description(""))
        ->type_name("on|off");
    CLI::Option* passwordFile =
        app.add_option("--password-file", m_options.passwordFile,
                       "file whose first line is the login password and second line the "
                       "administrator password; - for standard input")
            ->type_name("FILE");
    app.add_option("--port", m_options.port,
                   "TCP port of the console, for a console behind port forwarding")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str()
        ->type_name("N");
    app.add_flag("--json", m_options.json, "print one JSON object with the outcome at the end");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version print on standard output and end with 0; every
        // other parse error prints its reason on standard error.
        m_nExitStatus = app.exit(e) == 0 ? EXIT_STATUS_SUCCESS : EXIT_STATUS_USAGE;
        return false;
    }
    m_options.httpdOn = m_strHttpd == "on";
    m_options.upnpOn = m_strUpnp == "on";
    m_options.hasPasswordFile = passwordFile->count() > 0;
    return true;
}
