/*
 * Runs bash as the leader of its own session on a new pseudo-terminal and plays the user at the
 * master side. Typed bytes go into the master; what the terminal shows is read back only inside
 * WaitFor, which appends it to one growing buffer. A position in that buffer marks the end of the
 * last match, so waits must be made in the order the texts appear. LastExitStatus is built from
 * the same two steps and moves that position too.
 */
#include "ShellOnTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kestrel {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ShellOnTerminal::ShellOnTerminal() {
    m_masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_masterFd < 0 || ::grantpt(m_masterFd) != 0 || ::unlockpt(m_masterFd) != 0) {
        return;
    }
    const char* name = ::ptsname(m_masterFd);
    if (name == nullptr) {
        return;
    }
    const std::string slaveName = name;
    // Held by the test as well, so the terminal's settings can be read.
    m_slaveFd = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Built before the fork, so the child only makes system calls; envp points into these strings,
    // which must stay unchanged until then.
    std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "TERM=dumb",
                                    std::string("PS1=") + kPrompt, "HISTFILE=/dev/null",
                                    "LANG=C.UTF-8"};
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const char* argv[] = {"/bin/bash", "--norc", "--noprofile", "--noediting", "-i", nullptr};

    m_pid = ::fork();
    if (m_pid == 0) {
        ::setsid();
        const int slave = ::open(slaveName.c_str(), O_RDWR);
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close_range(3, ~0u, 0);
        ::execve(argv[0], const_cast<char**>(argv), envp.data());
        ::_exit(127);
    }
}

ShellOnTerminal::~ShellOnTerminal() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal.
    if (m_pid > 0) {
        // The shell's jobs get the hang-up when their terminal goes.
        ::kill(m_pid, SIGHUP);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_masterFd, m_slaveFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// A write may take only part of the text, so the loop goes on from the first unsent byte.
bool ShellOnTerminal::Type(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(m_masterFd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool ShellOnTerminal::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        // The buffer is searched before any read, since one read can bring several awaited texts;
        // searching it whole also finds a text split between two reads.
        const std::size_t found = m_output.find(text, m_nConsumed);
        if (found != std::string::npos) {
            m_nConsumed = found + text.size();
            return true;
        }
        // Taken anew each round, so output that keeps coming does not extend the limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watch{m_masterFd, POLLIN, 0};
        if (left <= 0 || ::poll(&watch, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t got = ::read(m_masterFd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        m_output.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string ShellOnTerminal::Tail() const {
    constexpr std::size_t kTail = 600;
    return m_output.size() <= kTail ? m_output : m_output.substr(m_output.size() - kTail);
}

bool ShellOnTerminal::Echoes() const {
    termios settings{};
    return ::tcgetattr(m_slaveFd, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

int ShellOnTerminal::LastExitStatus() {
    // The terminal echoes the typed command too, but there a quote precedes "status="; the line
    // feed matches only the printed result.
    if (!Type("echo \"status=$?.\"\r") || !WaitFor("\nstatus=")) {
        return -1;
    }
    const std::size_t start = m_nConsumed;
    if (!WaitFor(".")) {
        return -1;
    }
    // The match ends just past the dot: for "status=127." the length is 3, giving "127".
    return std::atoi(m_output.substr(start, m_nConsumed - 1 - start).c_str());
}

}  // namespace kestrel
