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
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace kestrel {

namespace {

constexpr const char* kLoginPassword = "interop-login";
constexpr const char* kAdminPassword = "interop-admin";
constexpr int kLoginAttempts = 3;
constexpr unsigned kLifetimeSeconds = 60;  // never outlives a test

std::string g_folder;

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

// One line from the terminal, without its line end; false at the end.
bool ReadLine(std::string& line) {
    line.clear();
    char c;
    while (true) {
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

bool LogIn() {
    Print("Kestrel interop console\nPassword: ");
    std::string line;
    for (int attempt = 1; attempt <= kLoginAttempts; ++attempt) {
        if (!ReadPassword(line)) {
            return false;
        }
        if (line == kLoginPassword) {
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

void RunCommands() {
    Settings settings;
    bool admin = false;
    std::string line;
    std::string notice = Notice();
    while (true) {
        const std::string prompt = admin ? "kestrel-interop# " : "kestrel-interop> ";
        Print(notice.empty() ? prompt : prompt + "\n" + notice + "\n" + prompt);
        notice.clear();
        if (!ReadLine(line)) {
            return;
        }
        if (line.empty()) {
            continue;
        }
        if (line == "exit") {
            return;
        }
        if (line == "administrator" && !admin) {
            Print("Password: ");
            if (!ReadPassword(line)) {
                return;
            }
            admin = line == kAdminPassword;
            if (!admin) {
                Print("Error: Incorrect password.\n");
            }
        } else if (admin && line == "save") {
            Save(settings);
            Print("Configuration saved.\n");
        } else if (!admin || !ChangeSetting(line, settings)) {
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
    if (LogIn()) {
        RunCommands();
    }
    return 0;
}

}  // namespace kestrel

int main(int argc, char** argv) {
    return kestrel::Main(argc, argv);
}
