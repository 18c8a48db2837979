#include "CCommandLine.h"

#include <CLI/CLI.hpp>

#include "CAnsiCodePage.h"
#include "CJumpHost.h"
#include "CProxyChild.h"
#include "CProxyCommand.h"
#include "CSystemHelpText.h"
#include "ExitStatus.h"
#include "VersionInfo.h"

namespace kestrel {

namespace {

constexpr const char* kDescription =
    "Switches the router's web server (\"httpd service\") and UPnP (\"upnp use\") on or off "
    "over its Telnet console and saves the change, exactly as the Kestrel dialog does.";

constexpr const char* kFooter =
    "Passwords are never taken from the command line or the environment. Without\n"
    "--password-file they are asked for on the terminal, without echo. A password file\n"
    "that users other than its owner may read (mode 0644, say) is used all the same, with\n"
    "a warning on standard error (chmod 600 FILE).\n"
    "Messages go to standard error, one per line; --json adds a summary on standard output.\n"
    "On a terminal (without --json) a status line there says where the run is while it\n"
    "waits for the router; it is erased before the outcome's message.\n"
    "After a failed run's messages, standard error tells how far it got and what\n"
    "became of each of console info off, httpd service, upnp use and save (accepted,\n"
    "refused, no reply, not sent), and whether the router runs settings it has not\n"
    "saved. --json gives \"outcome\" (the names below), \"reached\", \"commands\",\n"
    "\"saved\" and \"unsaved_changes\".\n"
    "@ENCODINGS@\n"
    "\n"
    "ADDRESS is four decimal numbers (192.168.0.1) or a host name (router.lan), which is\n"
    "looked up (IPv4, from @HOSTS@ or DNS, within 20 s) before the dialog runs with\n"
    "the address found; both are printed, and --json gives the name as \"host\". A name\n"
    "that cannot be looked up is told as \"ルータから応答がありません\" (exit status 3).\n"
    "A name with several addresses is tried address by address, within the same 20 s,\n"
    "while the connect fails (refused, unreachable or not answered).\n"
    "The window's field takes an IPv4 address only.\n"
    "\n"
    "With --inventory, every router of a CSV file (a header line naming the columns\n"
    "address, httpd and upnp, and optionally port, in any case; other columns are\n"
    "ignored) is run as --address would run it, --jobs at a time (fewer when the\n"
    "open-file limit allows no more), with one pair of passwords. Every address is\n"
    "checked before anything runs; host names are looked up when their turn comes.\n"
    "Results are printed on standard output in the file's order, then a summary;\n"
    "--json prints them as JSON Lines.\n"
    "\n"
    "@PROXIES@\n"
    "\n"
    "@STOPS@\n"
    "\n"
    "Exit status (and the \"outcome\" of --json):\n"
    "  0  success (ok)\n"
    "  1  usage error\n"
    "  2  input refused: the address or a password (input-refused), an address the\n"
    "     connection cannot start with (connect-refused), or a bad inventory line\n"
    "  3  no response (no-response) or communication error (communication-error),\n"
    "     or a host name that cannot be looked up (no-response)\n"
    "  4  login password refused (wrong-login-password)\n"
    "  5  administrator password refused (wrong-admin-password)\n"
    "  6  administrator mode held by another user (admin-busy)\n"
    "  7  a setting or the save failed (setting-failed)\n"
    "  8  with --inventory: some routers failed (each one's status is in the output)\n"
    "@ENDINGS@";

void Replace(std::string& text, const std::string& mark, const std::string& by) {
    text.replace(text.find(mark), mark.size(), by);
}

// How the files are read, which depends on the system: Windows has an ANSI
// code page for text that is not UTF-8, Linux has none.
std::string Footer() {
    const std::string ansi = CAnsiCodePage::Name();
    std::string encodings =
        "The password file and the inventory are read as UTF-8, with or without a byte\n"
        "order mark, or as UTF-16 with one (Notepad's \"Unicode\", PowerShell 5's \">\")";
    encodings += ansi.empty()
                     ? "; other\nbytes are refused."
                     : "; a file\nthat is not UTF-8 is read in the ANSI code page (" + ansi + ").";
    std::string footer = kFooter;
    Replace(footer, "@ENCODINGS@", encodings);
    Replace(footer, "@HOSTS@", CSystemHelpText::HostsSource());
    Replace(footer, "@PROXIES@", CSystemHelpText::Proxies());
    Replace(footer, "@STOPS@", CSystemHelpText::Stops());
    Replace(footer, "@ENDINGS@", CSystemHelpText::EndingStatuses());
    return footer;
}

}  // namespace

CCommandLine::CCommandLine() = default;

bool CCommandLine::Parse(int argc, const char* const* argv) {
    CLI::App app(kDescription, CSystemHelpText::ProgramName());
    app.footer(Footer());
    app.set_version_flag("--version", kAboutVersionText, "Print the version and exit");
    CLI::Option* address = app.add_option("--address", m_options.address,
                                          "IPv4 address of the router, or its host name")
                               ->type_name("ADDRESS");
    CLI::Option* httpd =
        app.add_option("--httpd", m_strHttpd, "\"httpd service\": on or off")
            ->transform(CLI::IsMember({"on", "off"}, CLI::ignore_case).description(""))
            ->type_name("on|off");
    CLI::Option* upnp =
        app.add_option("--upnp", m_strUpnp, "\"upnp use\": on or off")
            ->transform(CLI::IsMember({"on", "off"}, CLI::ignore_case).description(""))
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
    CLI::Option* inventory = AddBatchOptions(app);
    AddProxyOptions(app);
    for (CLI::Option* single : {address, httpd, upnp}) {
        single->excludes(inventory);
    }

    try {
        app.parse(argc, argv);
        if (inventory->count() == 0) {
            RequireSingleRouter({address, httpd, upnp});
        }
        CheckProxyOptions();
    } catch (const CLI::ParseError& e) {
        // Help and version print on standard output and end with 0; every
        // other parse error prints its reason on standard error.
        m_nExitStatus = app.exit(e) == 0 ? EXIT_STATUS_SUCCESS : EXIT_STATUS_USAGE;
        return false;
    }
    m_options.httpdOn = m_strHttpd == "on";
    m_options.upnpOn = m_strUpnp == "on";
    m_options.hasPasswordFile = passwordFile->count() > 0;
    m_options.hasInventory = inventory->count() > 0;
    return true;
}

// Returns the --inventory option, which Parse needs for the exclusions and to tell the two modes
// apart.
CLI::Option* CCommandLine::AddBatchOptions(CLI::App& app) {
    CLI::Option* inventory =
        app.add_option("--inventory", m_options.inventory,
                       "CSV file of routers (columns address, httpd, upnp, optionally port; "
                       "others ignored) to run, --jobs at a time")
            ->type_name("FILE");
    // needs makes --jobs without --inventory a parse error, and the range keeps zero and negative
    // numbers from reaching the runner.
    app.add_option("--jobs", m_options.jobs, "with --inventory: how many routers run at once")
        ->check(CLI::Range(1, kMaxJobs))
        ->capture_default_str()
        ->type_name("N")
        ->needs(inventory);
    return inventory;
}

void CCommandLine::AddProxyOptions(CLI::App& app) {
    CLI::Option* proxy =
        app.add_option("--proxy-command", m_options.proxyCommand,
                       "speak Telnet over this command's standard input and output "
                       "(%h the router's address, %p the port)")
            ->type_name("COMMAND");
    app.add_option("--via", m_options.via,
                   "reach the routers through this SSH jump host (ssh -W), "
                   "user and port optional")
        ->type_name("[USER@]HOST[:PORT]")
        ->excludes(proxy);
}

// Refused where no helper program can be started (Windows, in this round),
// and for a template or a jump host that cannot be read.
void CCommandLine::CheckProxyOptions() {
    if (m_options.proxyCommand.empty() && m_options.via.empty()) {
        return;
    }
    if (!CProxyChild::IsSupported()) {
        throw CLI::ValidationError("--proxy-command and --via",
                                   "not available on Windows yet; open a tunnel to the router "
                                   "and give its local port with --port");
    }
    std::string error;
    if (!m_options.via.empty()) {
        CJumpHost jumpHost;
        if (!jumpHost.Parse(m_options.via, error)) {
            throw CLI::ValidationError("--via", error);
        }
        m_options.proxyCommand = jumpHost.ProxyCommand();
    }
    if (!CProxyCommand::CheckTemplate(m_options.proxyCommand, error)) {
        throw CLI::ValidationError("--proxy-command", error);
    }
}

// Without an inventory the one router is given on the command line.
void CCommandLine::RequireSingleRouter(std::initializer_list<const CLI::Option*> options) {
    // Stops at the first option missing, in the order the caller lists them: with only --address
    // given, the error names --httpd and not --upnp.
    for (const CLI::Option* option : options) {
        if (option->count() == 0) {
            throw CLI::RequiredError(option->get_name());
        }
    }
}

}  // namespace kestrel
