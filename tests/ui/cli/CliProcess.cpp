/*
 * Runs a program as a child process for tests and gathers what it prints and how it ends. Start
 * forks with three pipes and, if asked, a pseudo-terminal; Wait then drains the output pipes and
 * reaps the child. In between, a test can type on the terminal, read from it or signal the child.
 * The descriptors and the process id are -1 while unset, which the destructor relies on to release
 * only what is left.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "CTextCodec.h"

namespace kestrel {

namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Appends what `fd` has; false at its end (or a read error).
bool ReadSome(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    // Interrupted before any data came: not the end, so the caller polls again.
    if (got < 0 && errno == EINTR) {
        return true;
    }
    if (got <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

// A write may take only part: if 4 of 10 bytes go, the next one starts at offset 4 with 6 left.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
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

}  // namespace

CliProcess::CliProcess(std::vector<std::string> args, bool withTerminal)
    : m_args(std::move(args)), m_bWithTerminal(withTerminal) {}

CliProcess::~CliProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    CloseFd(m_outFd);
    CloseFd(m_errFd);
    CloseFd(m_masterFd);
    CloseFd(m_slaveFd);
}

CliResult CliProcess::Run(const std::vector<std::string>& args, const std::string& input) {
    CliProcess process(args, false);
    if (!process.Start(input)) {
        return CliResult{};
    }
    return process.Wait();
}

bool CliProcess::Start(const std::string& input) {
    // A child that ends before reading all its input must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    if (m_bWithTerminal && !OpenTerminal()) {
        return false;
    }
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        return false;
    }
    // Built before the fork, as allocating memory is not async-signal-safe. The pointers lead into
    // `program` and m_args, which must not change until execv.
    std::vector<char*> argv;
    std::string program = KESTREL_CLI_PATH;
    argv.push_back(program.data());
    for (std::string& arg : m_args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const char* slaveName = m_slaveName.c_str();
    const bool errorsToTerminal = m_bErrorsToTerminal;
    const rlimit openFiles{m_openFiles[0], m_openFiles[1]};

    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Nothing else of the test process (the simulator's sockets) lives on
        // in the child.
        ::close_range(3, ~0u, 0);
        ::setsid();
        // Comes after setsid, which makes the child a session leader, and after close_range, which
        // would close this descriptor.
        if (m_bWithTerminal) {
            // The first terminal a session leader opens becomes its
            // controlling terminal; the descriptor stays open across exec.
            const int terminal = ::open(slaveName, O_RDWR);
            if (errorsToTerminal) {
                ::dup2(terminal, STDERR_FILENO);
            }
        }
        // A hard limit of 0 leaves the inherited limits. Set last, so that a low limit cannot make
        // the open above fail.
        if (openFiles.rlim_max != 0) {
            ::setrlimit(RLIMIT_NOFILE, &openFiles);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's copies of the write ends are closed by now; otherwise these reads would never
    // see the end.
    m_outFd = out[0];
    m_errFd = err[0];
    const bool fed = m_pid > 0 && WriteAll(in[1], input);
    ::close(in[1]);
    // False also when the child stopped reading early; m_pid stays set, so the destructor still
    // reaps it.
    return m_pid > 0 && (fed || input.empty());
}

bool CliProcess::SignalGroup(int signal) const {
    // A negative id addresses a group; setsid gave the child's group the child's own id.
    return m_pid > 0 && ::kill(-m_pid, signal) == 0;
}

bool CliProcess::OpenTerminal() {
    m_masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_masterFd < 0 || ::grantpt(m_masterFd) != 0 || ::unlockpt(m_masterFd) != 0) {
        return false;
    }
    const char* name = ::ptsname(m_masterFd);
    if (name == nullptr) {
        return false;
    }
    m_slaveName = name;
    // Held here as well, so the terminal's settings can be looked at and it
    // stays alive after the child has gone.
    m_slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return m_slaveFd >= 0;
}

// Searches everything read so far, so a text that already appeared matches at once without waiting
// for a new one.
bool CliProcess::ReadTerminalUntil(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (m_terminalOutput.find(text) == std::string::npos) {
        pollfd watch{m_masterFd, POLLIN, 0};
        if (::poll(&watch, 1, MsLeft(deadline)) <= 0 || !ReadSome(m_masterFd, m_terminalOutput)) {
            return false;
        }
    }
    return true;
}

// Goes through the terminal's line settings as keystrokes do: "\x03" raises SIGINT while signal
// keys are enabled.
bool CliProcess::TypeOnTerminal(const std::string& text) {
    return WriteAll(m_masterFd, text);
}

bool CliProcess::SetTerminalWidth(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    return ::ioctl(m_masterFd, TIOCSWINSZ, &size) == 0;
}

bool CliProcess::TerminalEchoes() const {
    termios settings{};
    return ::tcgetattr(m_slaveFd, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Reads before reaping, since a child blocked on a full pipe would never exit.
CliResult CliProcess::Wait() {
    CliResult result;
    ReadPipes(result);
    if (m_pid <= 0) {
        return result;
    }
    if (result.timedOut) {
        ::kill(m_pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A reaped id may be reused, so the destructor must not signal it.
    m_pid = -1;
    // Exit with 3 gives true, 3, 0; death by SIGINT gives false, -1, SIGINT.
    result.exited = !result.timedOut && WIFEXITED(status);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

// Both pipes to their end, which comes when the child has exited.
void CliProcess::ReadPipes(CliResult& result) {
    // One deadline for the whole run; output arriving does not extend it.
    const auto deadline = Clock::now() + kLimit;
    while (m_outFd >= 0 || m_errFd >= 0) {
        // poll skips negative descriptors and sets their revents to 0, so a closed pipe can stay
        // in the array.
        pollfd watch[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
        const int ready = ::poll(watch, 2, MsLeft(deadline));
        if (ready == 0) {
            result.timedOut = true;
            return;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.timedOut = true;
            return;
        }
        // Tests for any event, as a hang-up may come without POLLIN; reading then drains what is
        // left.
        if (watch[0].revents != 0 && !ReadSome(m_outFd, result.out)) {
            CloseFd(m_outFd);
        }
        if (watch[1].revents != 0 && !ReadSome(m_errFd, result.err)) {
            CloseFd(m_errFd);
        }
    }
}

std::string InAnsiCodePage(const std::string& utf8) {
    return CTextCodec::ToAnsi(utf8);
}

}  // namespace kestrel
