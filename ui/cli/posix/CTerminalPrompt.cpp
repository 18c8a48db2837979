#include "CTerminalPrompt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "CSecretText.h"

namespace kestrel {

namespace {

// Read by the signal handlers, so plain globals set before they are
// installed.
int g_nTerminalFd = -1;
termios g_savedTerminal;
termios g_quietTerminal;
// Set when the program went on after a stop; the prompt is shown again.
volatile sig_atomic_t g_nResumed = 0;
// The signal mask from before the prompt. Ctrl+Z and continue are blocked
// while the prompt is up and let in with this mask only while waiting for
// the terminal, so their handlers run inside a wait, which they interrupt,
// and never between a look at `g_nResumed` and the wait that follows it.
sigset_t g_waitMask;

// Ctrl+C, Ctrl+\, hang-up, kill: the terminal is put back, then the signal
// ends the program as it would have without the handler.
void RestoreTerminalAndEnd(int signalNumber) {
    ::tcsetattr(g_nTerminalFd, TCSANOW, &g_savedTerminal);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void TurnEchoOffAgain() {
    ::tcsetattr(g_nTerminalFd, TCSANOW, &g_quietTerminal);
    g_nResumed = 1;
}

// Ctrl+Z: the shell gets the terminal back as it was, and the program stops
// as it would without the handler. The stop takes effect when the signal
// is unblocked below; the program goes on from there when it is continued.
// (A program the terminal may not stop, in an orphaned process group,
// simply goes on.)
void RestoreTerminalAndStop(int signalNumber) {
    const int savedErrno = errno;
    ::tcsetattr(g_nTerminalFd, TCSANOW, &g_savedTerminal);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction handler {};
    ::sigaction(signalNumber, &stop, &handler);
    ::raise(signalNumber);
    sigset_t stopSignal;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &stopSignal, nullptr);
    ::sigaction(signalNumber, &handler, nullptr);
    TurnEchoOffAgain();
    errno = savedErrno;
}

// Continued, also after a stop the program could not see (SIGSTOP, or
// a stop at a read in the background): the shell may have turned echo on.
void EchoOffOnContinue(int) {
    const int savedErrno = errno;
    TurnEchoOffAgain();
    errno = savedErrno;
}

struct SignalHandler {
    int signalNumber;
    void (*handler)(int);
};

constexpr SignalHandler kHandlers[] = {
    {SIGINT, RestoreTerminalAndEnd},   {SIGQUIT, RestoreTerminalAndEnd},
    {SIGTERM, RestoreTerminalAndEnd},  {SIGHUP, RestoreTerminalAndEnd},
    {SIGTSTP, RestoreTerminalAndStop}, {SIGCONT, EchoOffOnContinue},
};
constexpr int kHandlerCount = sizeof(kHandlers) / sizeof(kHandlers[0]);

enum class Wait { kReady, kInterrupted, kFailed };

// Waits until the terminal is ready for `events`, with the mask from
// before the prompt put in place for the wait alone (atomically, by ppoll).
Wait WaitForTerminal(int fd, short events) {
    pollfd watch{fd, events, 0};
    if (::ppoll(&watch, 1, nullptr, &g_waitMask) < 0) {
        return errno == EINTR ? Wait::kInterrupted : Wait::kFailed;
    }
    if ((watch.revents & POLLNVAL) != 0) {
        errno = EBADF;
        return Wait::kFailed;
    }
    return Wait::kReady;
}

// A stop or continue that came while echo was being turned off (a job
// started in the background and then brought to the foreground) takes
// effect before the prompt is shown, so that it is shown once.
void TakeInPendingJobControl() {
    const timespec now{0, 0};
    ::ppoll(nullptr, 0, &now, &g_waitMask);
    g_nResumed = 0;
}

// Echo is off from construction to destruction, with the handlers above
// installed and Ctrl+Z and continue blocked outside WaitForTerminal for
// exactly that time. No SA_RESTART: a wait that a handler interrupted
// returns, so that the prompt can be shown again. A job started in the
// background is stopped by the terminal at the tcsetattr below; with
// continue blocked, the call goes on when the job is brought back instead
// of failing with EINTR.
class EchoOff {
public:
    explicit EchoOff(int fd) {
        sigset_t jobControl;
        sigemptyset(&jobControl);
        sigaddset(&jobControl, SIGTSTP);
        sigaddset(&jobControl, SIGCONT);
        ::sigprocmask(SIG_BLOCK, &jobControl, &g_waitMask);
        if (::tcgetattr(fd, &g_savedTerminal) != 0) {
            return;
        }
        g_quietTerminal = g_savedTerminal;
        g_quietTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        g_nTerminalFd = fd;
        g_nResumed = 0;
        for (int i = 0; i < kHandlerCount; ++i) {
            struct sigaction action {};
            action.sa_handler = kHandlers[i].handler;
            sigemptyset(&action.sa_mask);
            ::sigaction(kHandlers[i].signalNumber, nullptr, &m_previous[i]);
            // A signal the program was started to ignore stays ignored.
            if (m_previous[i].sa_handler != SIG_IGN) {
                ::sigaction(kHandlers[i].signalNumber, &action, nullptr);
            }
        }
        m_bActive = ::tcsetattr(fd, TCSAFLUSH, &g_quietTerminal) == 0;
    }
    // A stop or continue that came meanwhile takes effect once the
    // terminal and the handlers are put back, so it cannot turn echo off
    // again behind them.
    ~EchoOff() {
        if (g_nTerminalFd >= 0) {
            ::tcsetattr(g_nTerminalFd, TCSAFLUSH, &g_savedTerminal);
            for (int i = 0; i < kHandlerCount; ++i) {
                ::sigaction(kHandlers[i].signalNumber, &m_previous[i], nullptr);
            }
            g_nTerminalFd = -1;
        }
        ::sigprocmask(SIG_SETMASK, &g_waitMask, nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool Active() const { return m_bActive; }

private:
    struct sigaction m_previous[kHandlerCount] {};
    bool m_bActive = false;
};

}  // namespace

// A terminal descriptor, closed with the prompt when it was opened for it.
struct CTerminalPrompt::System {
    System() = default;
    ~System() {
        if (m_bOwnsFd && m_fd >= 0) {
            ::close(m_fd);
        }
    }
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    int m_fd = -1;
    bool m_bOwnsFd = false;
    bool m_bReadsWithoutWaiting = false;  // O_NONBLOCK on a description of our own
};

CTerminalPrompt::CTerminalPrompt() : m_pSystem(std::make_unique<System>()) {}

CTerminalPrompt::~CTerminalPrompt() = default;

// Opened without O_NONBLOCK, a read could wait with Ctrl+Z blocked; all
// waiting is done in WaitForTerminal instead.
bool CTerminalPrompt::Open(std::string& error) {
    m_pSystem->m_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_pSystem->m_fd < 0) {
        error = "no terminal to ask for the passwords on; give them with --password-file";
        return false;
    }
    m_pSystem->m_bOwnsFd = true;
    m_pSystem->m_bReadsWithoutWaiting = true;
    return true;
}

// The descriptor given shares its open file with others (standard input
// with the shell), so it is left blocking; the terminal opened anew gives
// one of its own that need not be.
void CTerminalPrompt::UseDescriptor(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (own >= 0 && ::isatty(own) == 1) {
        m_pSystem->m_fd = own;
        m_pSystem->m_bOwnsFd = true;
        m_pSystem->m_bReadsWithoutWaiting = true;
        return;
    }
    if (own >= 0) {
        ::close(own);
    }
    m_pSystem->m_fd = fd;
    m_pSystem->m_bOwnsFd = false;
    m_pSystem->m_bReadsWithoutWaiting = false;
}

bool CTerminalPrompt::ReadHidden(const char* prompt, CSecretText& line, std::string& error) {
    EchoOff echoOff(m_pSystem->m_fd);
    if (!echoOff.Active()) {
        error = "cannot turn off the echo of the terminal";
        return false;
    }
    TakeInPendingJobControl();
    Write(prompt);
    const bool ok = ReadLine(prompt, line, error);
    // The Enter key was not echoed either.
    Write("\n");
    return ok;
}

// The terminal hands over whole lines; a byte at a time keeps every byte of
// the password in `line` and nowhere else. A read that does not wait comes
// first, so that in the background the terminal stops the program (or
// refuses the read) as it stops any job that reads it; the wait comes when
// nothing has been typed yet. A blocking descriptor is only read once the
// wait found input.
bool CTerminalPrompt::ReadLine(const char* prompt, CSecretText& line, std::string& error) {
    bool typedSomething = false;
    bool waitFirst = !m_pSystem->m_bReadsWithoutWaiting;
    while (true) {
        if (g_nResumed != 0) {
            g_nResumed = 0;
            Write(prompt);
        }
        if (waitFirst) {
            const Wait wait = WaitForTerminal(m_pSystem->m_fd, POLLIN);
            if (wait == Wait::kInterrupted) {
                continue;
            }
            if (wait == Wait::kFailed) {
                error = std::string("cannot read the terminal: ") + ::strerror(errno);
                return false;
            }
        }
        char c = 0;
        const ssize_t got = ::read(m_pSystem->m_fd, &c, 1);
        waitFirst = !m_pSystem->m_bReadsWithoutWaiting || (got < 0 && errno == EAGAIN);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got < 0) {
            error = std::string("cannot read the terminal: ") + ::strerror(errno);
            return false;
        }
        if (got == 0 || c == '\n') {
            if (got == 0 && !typedSomething) {
                error = "no password was entered";
                return false;
            }
            line.RemoveTrailing('\r');
            return true;
        }
        line.Append(c);
        typedSomething = true;
        c = 0;
    }
}

void CTerminalPrompt::Write(const char* text) {
    std::size_t left = ::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(m_pSystem->m_fd, text, left);
        if (written < 0 && errno == EAGAIN &&
            WaitForTerminal(m_pSystem->m_fd, POLLOUT) != Wait::kFailed) {
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace kestrel
