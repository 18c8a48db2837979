/*
 * Runs one telnetd behind socat on a given address, with a console program in place of the login,
 * and lets a test see what that console read and saved. The constructor makes a private folder,
 * starts socat and returns once the port is bound or a failure is noted. Test and console then
 * talk through files in that folder. Its unique path also marks the processes that belong to this
 * server, which is how the waiting and the clean-up find them.
 */
#include "TelnetdServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestrel {

namespace {

constexpr const char* kSocat = "/usr/bin/socat";
constexpr const char* kTelnetd = "/usr/sbin/telnetd";

// A file that is missing or cannot be opened gives an empty string, so callers see no difference
// between that and an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

// Each failure is recorded in m_failure and ends the set-up early; the destructor still runs, so
// it has to cope with a half-built server.
TelnetdServer::TelnetdServer(const std::string& address, const std::string& consoleProgram) {
    if (::access(kTelnetd, X_OK) != 0 || ::access(kSocat, X_OK) != 0) {
        m_failure = "telnetd or socat is not installed";
        return;
    }
    char folder[] = "/tmp/kestrel-telnetd-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        m_failure = "no folder for the console";
        return;
    }
    m_folder = folder;
    // The console finds its folder from the path it is started by.
    std::error_code error;
    std::filesystem::create_symlink(consoleProgram, m_folder + "/console", error);
    if (error) {
        m_failure = "cannot link the console: " + error.message();
        return;
    }
    const std::string listen = "TCP-LISTEN:23,bind=" + address + ",reuseaddr";
    // With nofork, socat replaces itself by telnetd once a connection is accepted, so m_socat then
    // is telnetd's pid.
    const std::string exec =
        std::string("EXEC:") + kTelnetd + " -h -E " + m_folder + "/console,nofork";
    // Close-on-exec leaves the child only its stderr copy of the write end. If socat dies early,
    // the read end reports end of file and WaitForListening gives up without using its full time.
    int log[2];
    if (::pipe2(log, O_CLOEXEC) != 0) {
        m_failure = "no pipe";
        return;
    }
    // The child leads a process group of its own, so a signal to -m_socat does not hit the test
    // itself.
    m_socat = ::fork();
    if (m_socat == 0) {
        ::setpgid(0, 0);
        ::dup2(log[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execl(kSocat, kSocat, "-d", "-d", listen.c_str(), exec.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(log[1]);
    m_hLog = log[0];
    if (m_socat > 0) {
        ::setpgid(m_socat, m_socat);  // either side may come first
    }
    if (m_socat < 0) {
        m_failure = "cannot start socat";
    } else if (!WaitForListening(10000)) {
        m_failure = "socat does not listen on " + address;
    }
}

TelnetdServer::~TelnetdServer() {
    // Processes go first: finding them needs m_folder, and a live console could still write into
    // it.
    StopAll();
    if (m_hLog >= 0) {
        ::close(m_hLog);
    }
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

// socat -d -d says "listening on" once the port is bound.
bool TelnetdServer::WaitForListening(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string said;
    // The text is gathered across reads because the phrase may arrive in two pieces.
    while (said.find("listening on") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{m_hLog, POLLIN, 0};
        // The time left is tested before the call, since a negative timeout would make poll wait
        // forever.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t n = ::read(m_hLog, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        said.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void TelnetdServer::WriteConsoleFile(const std::string& name, const std::string& text) const {
    std::ofstream(m_folder + "/" + name, std::ios::trunc) << text;
}

std::vector<std::string> TelnetdServer::ConsoleLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(m_folder + "/lines"));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string TelnetdServer::Saved() const {
    return ConsoleFile("saved");
}

std::string TelnetdServer::ConsoleFile(const std::string& name) const {
    return ReadFile(m_folder + "/" + name);
}

bool TelnetdServer::WaitUntilEnded(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Reaping also clears m_socat, so a pid the system may hand out again is not signalled
        // later.
        if (m_socat > 0 && ::waitpid(m_socat, nullptr, WNOHANG) == m_socat) {
            m_socat = -1;
        }
        if (m_socat < 0 && Leftovers().empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Every process whose command line names the console's folder: telnetd
// (socat became it) and the console.
std::vector<pid_t> TelnetdServer::Leftovers() const {
    std::vector<pid_t> found;
    // An empty string is found in every command line, so without this check StopAll would kill
    // unrelated processes.
    if (m_folder.empty()) {
        return found;
    }
    DIR* proc = ::opendir("/proc");
    while (proc != nullptr) {
        const dirent* entry = ::readdir(proc);
        if (entry == nullptr) {
            break;
        }
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        // Names such as "self" turn into 0 here and are skipped.
        if (pid <= 0) {
            continue;
        }
        const std::string command = ReadFile("/proc/" + std::string(entry->d_name) + "/cmdline");
        std::string status = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
        const bool zombie = status.find(") Z") != std::string::npos;
        if (!zombie && command.find(m_folder) != std::string::npos) {
            found.push_back(pid);
        }
    }
    if (proc != nullptr) {
        ::closedir(proc);
    }
    return found;
}

void TelnetdServer::StopAll() {
    if (m_socat > 0) {
        ::kill(-m_socat, SIGTERM);
    }
    // SIGTERM gets 2 s to work, then SIGKILL follows; the second round reaps what was killed.
    // Leftovers are killed by pid because a console in its own session is outside socat's group.
    for (int round = 0; round < 2; ++round) {
        if (WaitUntilEnded(2000)) {
            return;
        }
        if (m_socat > 0) {
            ::kill(-m_socat, SIGKILL);
        }
        for (pid_t pid : Leftovers()) {
            ::kill(pid, SIGKILL);
        }
    }
}

}  // namespace kestrel
