// kestrel-routersim: a router's Telnet console on a TCP port, for trying the
// tool without a router. Runs until SIGINT or SIGTERM.

#include <pthread.h>
#include <signal.h>
#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "KestrelVersion.h"
#include "routersim/Simulator.h"
#include "routersim/SimulatorGroup.h"

namespace kestrel {

namespace {

using Listen = routersim::SimulatorGroup::Listen;

// The exit statuses the manual page lists: a usage error is 1, as it is for
// kestrel-cli.
constexpr int kExitStopped = 0;
constexpr int kExitUsage = 1;
constexpr int kExitCannotListen = 2;

// CLI11 exits with its own codes (109 for an unknown option); --help and
// --version end with 0, every other refusal of the command line with
// kExitUsage.
int ExitForParseError(const CLI::App& app, const CLI::ParseError& error) {
    return app.exit(error) == 0 ? kExitStopped : kExitUsage;
}

// "address:port", split at the last colon.
bool ParseListen(const std::string& text, Listen& listen) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    try {
        std::size_t used = 0;
        listen.port = std::stoi(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // Only the shape is checked here; the address goes to the simulator as typed. On a false
    // return the port may already have been changed, so the caller must not use the entry.
    listen.address = text.substr(0, colon);
    return true;
}

struct Options {
    std::vector<std::string> listen = {"127.0.0.1:23"};
    std::string charset = "ascii";
    std::string closeAfterCommand;
    std::size_t closeAfterBytes = 0;
    bool closeAfterLoginPassword = false;
    bool closeAtConnect = false;
    std::string closeAfterReply;
    int reprintDelayMs = 150;
    int endlessPauseMs = 0;
    bool reset = false;
    bool noPassword = false;
    int replyDelayMs = 0;
    int piecePauseMs = 2;
    std::string echo = "crlf";
    std::vector<std::string> noticeAfter;
    std::vector<std::string> noticeBefore;
    std::vector<std::string> noticeAfterEcho;
    std::string noticeText = "[INFO] LAN port 1 link up";
    int noticeRestMs = 0;
    int timedNoticeMs = -1;  // below 0: no timed notice
    int lineDelayMs = 0;
    int passwordDelayMs = 0;
    std::vector<std::string> slowCommands;
    int slowCommandMs = 1500;
    int pageDelayMs = 0;
    bool closeAfterOpening = false;
    std::vector<std::string> subnegotiationInEcho;
};

// The parser keeps references to the bound fields and writes to them while parsing, so both
// structs must outlive it. capture_default_str() reads a field's value at the time of the call, so
// defaults have to be in place before the options are added.
void AddConsoleOptions(CLI::App& app, Options& options, routersim::Scenario& scenario) {
    // Values from the command line replace the default entry, so it is used only when --listen is
    // absent. Each --listen takes one value, and more routers need the option repeated.
    app.add_option("--listen", options.listen,
                   "IPv4 address and TCP port to listen on; repeated, one router per address, "
                   "each with its own state")
        ->allow_extra_args(false)
        ->capture_default_str();
    app.add_option("--charset", options.charset,
                   "language of the messages and markers: ascii (English), sjis or eucjp "
                   "(Japanese in Shift_JIS or EUC-JP)")
        ->check(CLI::IsMember({"ascii", "sjis", "eucjp"}))
        ->capture_default_str();
    app.add_option("--login-password", scenario.loginPassword,
                   "login password (the default is for the demo only)")
        ->capture_default_str();
    app.add_option("--admin-password", scenario.adminPassword,
                   "administrator password (the default is for the demo only)")
        ->capture_default_str();
    app.add_option("--hostname", scenario.hostname,
                   "host name in the prompt (\"<hostname>> \"; empty gives \"> \")")
        ->capture_default_str();
    // Has no default in the help text. The address field is filled in later by the group, once per
    // router, so here the name is kept as typed.
    app.add_option("--transcript", scenario.transcriptFile,
                   "append one JSON line per ended connection to this file ({address} in the "
                   "name is replaced by the router's address)");
}

void AddFaultOptions(CLI::App& app, Options& options, routersim::Scenario& scenario) {
    const std::string faults = "Faults";
    app.add_flag("--no-password", options.noPassword,
                 "ask no login password: the first output ends with the prompt")
        ->group(faults);
    app.add_option("--user-prompt", scenario.userPrompt,
                   "ask for a user name with this prompt (\"router login: \") before \"Password:\"")
        ->group(faults);
    app.add_option("--echo", options.echo,
                   "how command lines are echoed: crlf, cr, lf, crnul, csi (line ESC [ K CR LF), "
                   "redraw (CR ESC [ K, the prompt, the line, CR LF) or none")
        ->check(CLI::IsMember({"crlf", "cr", "lf", "crnul", "csi", "redraw", "none"}))
        ->capture_default_str()
        ->group(faults);
    app.add_option("--notice-after", options.noticeAfter,
                   "after the reply to this typed line (a command or a password), print the notice "
                   "and the prompt again (repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_option("--notice-before", options.noticeBefore,
                   "before the echo of this typed line, print the notice and the prompt "
                   "(repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_option("--notice-after-echo", options.noticeAfterEcho,
                   "after the echo of this command line, print the notice and the prompt, then "
                   "the reply (repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_option("--notice-rest-ms", options.noticeRestMs,
                   "write what follows a --notice-before or --notice-after-echo notice and its "
                   "prompt this much later")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str()
        ->group(faults);
    app.add_option("--timed-notice-ms", options.timedNoticeMs,
                   "print the notice and what the console shows (the prompt) this long after the "
                   "session's first prompt, whatever it is doing then")
        ->check(CLI::NonNegativeNumber)
        ->group(faults);
    app.add_option("--notice-text", options.noticeText, "the notice's text")
        ->capture_default_str()
        ->group(faults);
    app.add_option("--line-delay-ms", options.lineDelayMs,
                   "answer each typed line this long after reading it; its echo goes at once")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str()
        ->group(faults);
    app.add_option("--slow-command", options.slowCommands,
                   "begin the reply to this command line, echo included, only "
                   "--slow-command-ms after reading it (repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_option("--slow-command-ms", options.slowCommandMs,
                   "pause before a slow command's reply")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str()
        ->group(faults);
    app.add_option("--banner-line", scenario.bannerLines,
                   "print this line after the greeting, before \"Password:\" (repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_option("--password-delay-ms", options.passwordDelayMs,
                   "print \"Password:\" this long after the greeting; a line typed before it is "
                   "its answer")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str()
        ->group(faults);
    app.add_option("--welcome-line", scenario.welcomeLines,
                   "print this line after a successful login, before the first prompt "
                   "(repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_flag("--doubled-first-prompt", scenario.doubledFirstPrompt,
                 "print the first prompt after the login twice on one line")
        ->group(faults);
    app.add_flag("--clear-screen", scenario.clearScreenBeforeFirstPrompt,
                 "clear the screen (ESC [ H ESC [ 2 J) before the first prompt after the login")
        ->group(faults);
    app.add_option("--paged-error", scenario.pagedError.command,
                   "answer this command line with pages, the error marker on one of them, and do "
                   "not carry it out")
        ->group(faults);
    app.add_option("--paged-error-pages", scenario.pagedError.pages, "number of those pages")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1000}))
        ->capture_default_str()
        ->group(faults);
    app.add_option("--paged-error-page", scenario.pagedError.errorPage,
                   "the page with the error marker (1 for the first)")
        ->capture_default_str()
        ->group(faults);
    app.add_option("--page-delay-ms", options.pageDelayMs,
                   "wait this long before each page a space asks for")
        ->check(CLI::NonNegativeNumber)
        ->group(faults);
    app.add_flag("--admin-without-password", scenario.adminWithoutPassword,
                 "\"administrator\" gives the administrator prompt at once, asking no password")
        ->group(faults);
    app.add_flag("--quiet-save", scenario.quietSave,
                 "answer \"save\" with the prompt alone, without the message that it saved")
        ->group(faults);
    app.add_option("--prompt-only", scenario.promptOnlyCommands,
                   "answer this command line with its echo and the prompt alone, doing nothing "
                   "(repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_option("--subnegotiation-in-echo", options.subnegotiationInEcho,
                   "put IAC SB TERMINAL-TYPE 1 IAC SE in the middle of this command line's echo "
                   "(repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_flag("--silent", scenario.silentAfterConnect,
                 "send nothing at all after connect, not even the Telnet negotiation")
        ->group(faults);
    app.add_flag("--admin-busy", scenario.adminBusy,
                 "answer \"administrator\" with the error marker (held by another user)")
        ->group(faults);
    app.add_option("--reject", scenario.rejectedCommands,
                   "answer this command line with the error marker (repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_option("--silent-after", scenario.silentCommands,
                   "give no reply at all to this command line (repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_option("--paged", scenario.pagedCommands,
                   "put a page of output and the pager's marker before the reply to this "
                   "command line (repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_flag("--endless-pager", scenario.endlessPager,
                 "every space at a pager stop gives another page with the marker")
        ->group(faults);
    app.add_flag("--pager-erases-marker", scenario.pagerErasesMarker,
                 "a space at a pager stop erases the marker with backspaces and spaces, and the "
                 "next page follows on that line")
        ->group(faults);
    app.add_option("--reply-delay-ms", options.replyDelayMs, "wait this long before every reply")
        ->check(CLI::NonNegativeNumber)
        ->group(faults);
    app.add_option("--piece-size", scenario.pacing.pieceSize,
                   "write the output in pieces of at most this many bytes (0: whole replies)")
        ->group(faults);
    app.add_option("--piece-pause-ms", options.piecePauseMs, "pause between two pieces")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str()
        ->group(faults);
    auto* login = app.add_flag("--close-after-login-password", options.closeAfterLoginPassword,
                               "close the connection when the login password arrives")
                      ->group(faults);
    auto* command = app.add_option("--close-after-command", options.closeAfterCommand,
                                   "close the connection when this command line arrives")
                        ->group(faults);
    auto* bytes = app.add_option("--close-after-bytes", options.closeAfterBytes,
                                 "close the connection when this many bytes have arrived")
                      ->check(CLI::PositiveNumber)
                      ->group(faults);
    auto* connect = app.add_flag("--close-at-connect", options.closeAtConnect,
                                 "close the connection right after accepting it")
                        ->group(faults);
    auto* reply = app.add_option("--close-after-reply", options.closeAfterReply,
                                 "close the connection once the reply to this command line is out")
                      ->group(faults);
    auto* opening = app.add_flag("--close-after-opening", options.closeAfterOpening,
                                 "close the connection once the greeting and \"Password:\" are out")
                        ->group(faults);
    login->excludes(command)->excludes(bytes)->excludes(connect)->excludes(reply)->excludes(
        opening);
    command->excludes(bytes)->excludes(connect)->excludes(reply)->excludes(opening);
    bytes->excludes(connect)->excludes(reply)->excludes(opening);
    connect->excludes(reply)->excludes(opening);
    reply->excludes(opening);
    app.add_option("--password-prompt", scenario.passwordPromptCommands,
                   "answer this command line with its echo and \"Password:\" (repeatable)")
        ->allow_extra_args(false)
        ->group(faults);
    app.add_option("--reprint-prompt", scenario.reprint.command,
                   "print the prompt again --reprint-delay-ms after the reply to this command line")
        ->group(faults);
    app.add_option("--reprint-delay-ms", options.reprintDelayMs, "delay of the reprinted prompt")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str()
        ->group(faults);
    app.add_option("--endless-output", scenario.endlessOutput.command,
                   "after the echo of this command line, send filler until the client goes")
        ->group(faults);
    app.add_option("--endless-pause-ms", options.endlessPauseMs,
                   "one byte of endless output per this many milliseconds (0: as fast as "
                   "possible)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str()
        ->group(faults);
    app.add_flag("--endless-after-reply", scenario.endlessOutput.afterReply,
                 "start the endless output after the whole reply instead of after the echo")
        ->group(faults);
    app.add_flag("--endless-negotiation", scenario.endlessNegotiation,
                 "after connect, send Telnet option requests for ever and nothing else")
        ->group(faults);
    app.add_flag("--never-read", scenario.neverReads, "read nothing the client sends after connect")
        ->group(faults);
    app.add_flag("--naive-negotiation", scenario.naiveNegotiation,
                 "acknowledge every Telnet option request received, every time, even for a state "
                 "already in effect")
        ->group(faults);
    app.add_flag("--reset", options.reset, "with a --close-after option: reset instead of close")
        ->group(faults);
    app.add_option("--large-reply", scenario.largeReply.command,
                   "answer this command line with a reply of --large-reply-size bytes")
        ->group(faults);
    app.add_option("--large-reply-size", scenario.largeReply.size, "size of the large reply")
        ->check(CLI::Range(std::size_t{0}, std::size_t{16} << 20))
        ->capture_default_str()
        ->group(faults);
    app.add_flag("--large-reply-prompt", scenario.largeReply.withPrompt,
                 "end the large reply with the prompt, on a line of its own (the size counts the "
                 "filler only)")
        ->group(faults);
}

void ApplyOptions(const Options& options, routersim::Scenario& scenario) {
    static const std::map<std::string, routersim::Charset> kCharsets = {
        {"ascii", routersim::Charset::Ascii},
        {"sjis", routersim::Charset::ShiftJis},
        {"eucjp", routersim::Charset::EucJp},
    };
    static const std::map<std::string, routersim::EchoForm> kEchoForms = {
        {"crlf", routersim::EchoForm::CrLf},
        {"cr", routersim::EchoForm::Cr},
        {"lf", routersim::EchoForm::Lf},
        {"crnul", routersim::EchoForm::CrNul},
        {"csi", routersim::EchoForm::ControlSequence},
        {"redraw", routersim::EchoForm::Redraw},
        {"none", routersim::EchoForm::None},
    };
    scenario.charset = kCharsets.at(options.charset);
    scenario.echo = kEchoForms.at(options.echo);
    for (const std::string& line : options.noticeAfter) {
        scenario.notices.push_back({line, routersim::NoticePlace::AfterReply, options.noticeText});
    }
    const std::chrono::milliseconds noticeRest(options.noticeRestMs);
    for (const std::string& line : options.noticeBefore) {
        scenario.notices.push_back(
            {line, routersim::NoticePlace::BeforeEcho, options.noticeText, noticeRest});
    }
    for (const std::string& line : options.noticeAfterEcho) {
        scenario.notices.push_back(
            {line, routersim::NoticePlace::AfterEcho, options.noticeText, noticeRest});
    }
    if (options.timedNoticeMs >= 0) {
        scenario.timedNotice = {true, std::chrono::milliseconds(options.timedNoticeMs),
                                options.noticeText};
    }
    for (const std::string& line : options.slowCommands) {
        scenario.slowCommands.push_back({line, std::chrono::milliseconds(options.slowCommandMs)});
    }
    scenario.pacing.lineDelay = std::chrono::milliseconds(options.lineDelayMs);
    scenario.passwordDelay = std::chrono::milliseconds(options.passwordDelayMs);
    for (const std::string& line : options.subnegotiationInEcho) {
        scenario.injections.push_back(
            {routersim::InjectPoint::InsideEcho, "\xFF\xFA\x18\x01\xFF\xF0", line});
    }
    scenario.pageDelay = std::chrono::milliseconds(options.pageDelayMs);
    scenario.askPassword = !options.noPassword;
    scenario.pacing.replyDelay = std::chrono::milliseconds(options.replyDelayMs);
    scenario.pacing.piecePause = std::chrono::milliseconds(options.piecePauseMs);
    scenario.drop.reset = options.reset;
    scenario.reprint.delay = std::chrono::milliseconds(options.reprintDelayMs);
    scenario.endlessOutput.pause = std::chrono::milliseconds(options.endlessPauseMs);
    if (options.closeAfterLoginPassword) {
        scenario.drop.point = routersim::DropPoint::AfterLoginPassword;
    } else if (!options.closeAfterCommand.empty()) {
        scenario.drop.point = routersim::DropPoint::AfterCommand;
        scenario.drop.command = options.closeAfterCommand;
    } else if (options.closeAtConnect) {
        scenario.drop.point = routersim::DropPoint::AfterConnect;
    } else if (!options.closeAfterReply.empty()) {
        scenario.drop.point = routersim::DropPoint::AfterReply;
        scenario.drop.command = options.closeAfterReply;
    } else if (options.closeAfterOpening) {
        scenario.drop.point = routersim::DropPoint::AfterOpening;
    } else if (options.closeAfterBytes > 0) {
        scenario.drop.point = routersim::DropPoint::AfterBytes;
        scenario.drop.bytes = options.closeAfterBytes;
    }
}

}  // namespace

int Main(int argc, char** argv) {
    CLI::App app{
        "A router's Telnet console for trying Kestrel without a router. Defaults: login "
        "password demo-login, administrator password demo-admin, host name kestrel-router. "
        "Runs until interrupted (SIGINT or SIGTERM)."};
    Options options;
    routersim::Scenario scenario;
    AddConsoleOptions(app, options, scenario);
    AddFaultOptions(app, options, scenario);
    app.set_version_flag("--version", "kestrel-routersim " KESTREL_VERSION_STRING,
                         "Print the version and exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return ExitForParseError(app, error);
    }

    std::vector<Listen> listens;
    for (const std::string& text : options.listen) {
        Listen listen;
        if (!ParseListen(text, listen)) {
            std::cerr << "kestrel-routersim: --listen wants address:port, got " << text << "\n";
            return kExitUsage;
        }
        listens.push_back(listen);
    }
    ApplyOptions(options, scenario);

    // Block the signals before any thread starts, so that only sigwait() below
    // receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    routersim::SimulatorGroup routers;
    if (!routers.Start(listens, scenario)) {
        std::cerr << "kestrel-routersim: " << routers.StartError() << "\n";
        return kExitCannotListen;
    }
    for (std::size_t i = 0; i < listens.size(); ++i) {
        std::cout << "kestrel-routersim: listening on " << listens[i].address << ":"
                  << routers.Simulators()[i]->Port() << "\n";
    }
    std::cout << std::flush;

    int received = 0;
    sigwait(&signals, &received);
    routers.Stop();
    std::cout << "kestrel-routersim: stopped after " << routers.ConnectionCount()
              << " connection(s)" << std::endl;
    return kExitStopped;
}

}  // namespace kestrel

int main(int argc, char** argv) {
    return kestrel::Main(argc, argv);
}
