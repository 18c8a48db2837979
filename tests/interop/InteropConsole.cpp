// A router console of our own, run by inetutils' telnetd as its login
// program (telnetd -E), so on the pseudo-terminal telnetd gives it: the
// terminal's line discipline echoes what is typed and turns LF into CR LF,
// as a real console's does, and telnetd speaks Telnet on the network.
//
// It keeps its records in the folder it is started from (telnetd starts it
// with a bare environment and no arguments of ours): "lines", every line it
// read, one a line; "saved", the settings as they were at the last "save".
// Login password "interop-login", administrator password "interop-admin";
// three wrong login passwords close the connection. When the folder holds a
// file "notice", its first line is printed as a console notice right after
// the first prompt, with the prompt again, in the same write.
//
// A router's pace is set by more files there, each holding a number of
// milliseconds: "answer-delay", how long the console works on each line it
// read (the terminal has echoed it already) before it prints its answer and
// the next prompt; "password-delay", how long after its greeting it asks for
// the login password (what is typed before stays in the terminal and answers
// that request); "notice-at", when after the login password was accepted the
// console prints a link notice and its current prompt, whatever it is doing
// then: waiting for a line, or working on one. Where the notice fell is
// written to "notice-shown". With a file "quiet-save", "save" prints no
// message, only the next prompt, as consoles that say nothing on success do.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace kestrel {

namespace {

constexpr const char* kLoginPassword = "interop-login";
constexpr const char* kAdminPassword = "interop-admin";
constexpr int kLoginAttempts = 3;
constexpr unsigned kLifetimeSeconds = 60;  // never outlives a test

constexpr const char* kUserPrompt = "kestrel-interop> ";
constexpr const char* kAdminPrompt = "kestrel-interop# ";
constexpr const char* kTimedNotice = "[INFO] LAN port 1 link up\n";

using Clock = std::chrono::steady_clock;

std::string g_folder;
bool g_admin = false;

// The notice that falls at a set moment after the login; printed once.
struct TimedNotice {
    bool pending = false;
    Clock::time_point due;
    std::string activity = "waiting for a line";  // what the console is doing
};
TimedNotice g_notice;

// A number of milliseconds from the first line of a file of the folder;
// `absent` when there is no such file or no number in it.
int ConfiguredMs(const char* name, int absent) {
    std::ifstream file(g_folder + "/" + name);
    std::string text;
    if (!std::getline(file, text)) {
        return absent;
    }
    char* end = nullptr;
    const long ms = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() || ms < 0 ? absent : static_cast<int>(ms);
}

bool QuietSave() {
    return std::ifstream(g_folder + "/quiet-save").good();
}

void Print(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::_exit(1);
        }
        done += static_cast<std::size_t>(n);
    }
}

void Record(const std::string& line) {
    std::ofstream(g_folder + "/lines", std::ios::app) << line << '\n';
}

void ArmNotice() {
    const int at = ConfiguredMs("notice-at", -1);
    if (at >= 0) {
        g_notice.pending = true;
        g_notice.due = Clock::now() + std::chrono::milliseconds(at);
    }
}

// Milliseconds until the notice is due, 0 when it is, -1 when none is.
int MsUntilNotice() {
    if (!g_notice.pending) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(g_notice.due - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

// The notice and the prompt of the console's mode, in one write, as a
// console redraws its prompt after a message of its own.
void PrintNoticeIfDue() {
    if (MsUntilNotice() != 0) {
        return;
    }
    g_notice.pending = false;
    Print(std::string(kTimedNotice) + (g_admin ? kAdminPrompt : kUserPrompt));
    std::ofstream(g_folder + "/notice-shown", std::ios::trunc) << g_notice.activity << '\n';
}

// The console at work for `ms` before it answers; a notice due meanwhile
// is printed on time.
void WorkOn(const std::string& what, int ms) {
    g_notice.activity = "answering " + what;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (true) {
        PrintNoticeIfDue();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        const int notice = MsUntilNotice();
        ::poll(nullptr, 0, notice < 0 ? static_cast<int>(left) : std::min<int>(notice, left));
    }
    g_notice.activity = "waiting for a line";
}

// Waits until the terminal has input (or has hung up); a notice due
// meanwhile is printed on time.
bool WaitForInput() {
    while (true) {
        PrintNoticeIfDue();
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, MsUntilNotice());
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// One line from the terminal, without its line end; false at the end.
bool ReadLine(std::string& line) {
    line.clear();
    char c;
    while (true) {
        if (!WaitForInput()) {
            return false;
        }
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0) {
            return false;
        }
        if (c == '\n') {
            break;
        }
        if (c != '\r') {
            line += c;
        }
    }
    Record(line);
    return true;
}

// The terminal does not echo a password; the line end is printed instead.
bool ReadPassword(std::string& line) {
    termios saved{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const bool read = ReadLine(line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    Print("\n");
    return read;
}

struct Settings {
    bool consoleInfo = true;
    bool httpd = true;
    bool upnp = true;
};

void Save(const Settings& s) {
    std::ofstream(g_folder + "/saved", std::ios::trunc)
        << "console info " << (s.consoleInfo ? "on" : "off") << '\n'
        << "httpd service " << (s.httpd ? "on" : "off") << '\n'
        << "upnp use " << (s.upnp ? "on" : "off") << '\n';
}

// The greeting, and the password request after it, at once or as late as
// "password-delay" says; nothing is read meanwhile.
void Greet() {
    const char* greeting = "Kestrel interop console\n";
    const int delay = ConfiguredMs("password-delay", 0);
    if (delay == 0) {
        Print(std::string(greeting) + "Password: ");
        return;
    }
    Print(greeting);
    ::poll(nullptr, 0, delay);
    Print("Password: ");
}

bool LogIn(int answerDelayMs) {
    Greet();
    std::string line;
    for (int attempt = 1; attempt <= kLoginAttempts; ++attempt) {
        if (!ReadPassword(line)) {
            return false;
        }
        const bool accepted = line == kLoginPassword;
        if (accepted) {
            ArmNotice();
        }
        WorkOn("the login password", answerDelayMs);
        if (accepted) {
            Print("Logged in.\n");
            return true;
        }
        Print("Incorrect password.\n");
        if (attempt < kLoginAttempts) {
            Print("Password: ");
        }
    }
    Print("Login failed; closing the connection.\n");
    return false;
}

// Sets one of the three settings; false when the line is none of them.
bool ChangeSetting(const std::string& line, Settings& s) {
    static const struct {
        const char* prefix;
        bool Settings::*field;
    } kSettings[] = {{"console info ", &Settings::consoleInfo},
                     {"httpd service ", &Settings::httpd},
                     {"upnp use ", &Settings::upnp}};
    for (const auto& setting : kSettings) {
        const std::string prefix = setting.prefix;
        if (line == prefix + "on" || line == prefix + "off") {
            s.*setting.field = line == prefix + "on";
            return true;
        }
    }
    return false;
}

// The notice to print once after the first prompt; empty for none.
std::string Notice() {
    std::string notice;
    std::ifstream file(g_folder + "/notice");
    std::getline(file, notice);
    return notice;
}

void RunCommands(int answerDelayMs) {
    Settings settings;
    std::string line;
    std::string notice = Notice();
    while (true) {
        const std::string prompt = g_admin ? kAdminPrompt : kUserPrompt;
        Print(notice.empty() ? prompt : prompt + "\n" + notice + "\n" + prompt);
        notice.clear();
        if (!ReadLine(line)) {
            return;
        }
        WorkOn("\"" + line + "\"", answerDelayMs);
        if (line.empty()) {
            continue;
        }
        if (line == "exit") {
            return;
        }
        if (line == "administrator" && !g_admin) {
            Print("Password: ");
            if (!ReadPassword(line)) {
                return;
            }
            WorkOn("the administrator password", answerDelayMs);
            g_admin = line == kAdminPassword;
            if (!g_admin) {
                Print("Error: Incorrect password.\n");
            }
        } else if (g_admin && line == "save") {
            Save(settings);
            if (!QuietSave()) {
                Print("Configuration saved.\n");
            }
        } else if (!g_admin || !ChangeSetting(line, settings)) {
            Print("Error: Unknown command.\n");
        }
    }
}

}  // namespace

int Main(int, char** argv) {
    ::alarm(kLifetimeSeconds);
    const std::string self = argv[0] != nullptr ? argv[0] : "";
    const std::size_t slash = self.rfind('/');
    if (slash == std::string::npos) {
        return 1;
    }
    g_folder = self.substr(0, slash);
    const int answerDelayMs = ConfiguredMs("answer-delay", 0);
    if (LogIn(answerDelayMs)) {
        RunCommands(answerDelayMs);
    }
    return 0;
}

}  // namespace kestrel

int main(int argc, char** argv) {
    return kestrel::Main(argc, argv);
}
