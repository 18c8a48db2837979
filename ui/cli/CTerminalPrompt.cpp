#include "CTerminalPrompt.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "CSecretText.h"

namespace {

// Read by the signal handlers, so plain globals set before they are
// installed.
int g_nTerminalFd = -1;
termios g_savedTerminal;
termios g_quietTerminal;
// Set when the program went on after a stop; the prompt is shown again.
volatile sig_atomic_t g_nResumed = 0;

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

// Echo is off from construction to destruction, with the handlers above
// installed for exactly that time. No SA_RESTART: a read that a handler
// interrupted returns, so that the prompt can be shown again.
class EchoOff {
public:
    explicit EchoOff(int fd) {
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
    ~EchoOff() {
        if (g_nTerminalFd < 0) {
            return;
        }
        // A stop or continue in between would turn echo off again after
        // the terminal was put back.
        sigset_t jobControl, previousMask;
        sigemptyset(&jobControl);
        sigaddset(&jobControl, SIGTSTP);
        sigaddset(&jobControl, SIGCONT);
        ::sigprocmask(SIG_BLOCK, &jobControl, &previousMask);
        ::tcsetattr(g_nTerminalFd, TCSAFLUSH, &g_savedTerminal);
        for (int i = 0; i < kHandlerCount; ++i) {
            ::sigaction(kHandlers[i].signalNumber, &m_previous[i], nullptr);
        }
        g_nTerminalFd = -1;
        ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool Active() const { return m_bActive; }

private:
    struct sigaction m_previous[kHandlerCount] {};
    bool m_bActive = false;
};

}  // namespace

CTerminalPrompt::~CTerminalPrompt() {
    if (m_bOwnsFd && m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CTerminalPrompt::Open(std::string& error) {
    m_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        error = "no terminal to ask for the passwords on; give them with --password-file";
        return false;
    }
    m_bOwnsFd = true;
    return true;
}

void CTerminalPrompt::UseDescriptor(int fd) {
    m_fd = fd;
    m_bOwnsFd = false;
}

bool CTerminalPrompt::ReadBoth(CSecretText& login, CSecretText& admin, std::string& error) {
    return ReadHidden(kLoginPrompt, login, error) && ReadHidden(kAdminPrompt, admin, error);
}

bool CTerminalPrompt::ReadHidden(const char* prompt, CSecretText& line, std::string& error) {
    EchoOff echoOff(m_fd);
    if (!echoOff.Active()) {
        error = "cannot turn off the echo of the terminal";
        return false;
    }
    Write(prompt);
    const bool ok = ReadLine(prompt, line, error);
    // The Enter key was not echoed either.
    Write("\n");
    return ok;
}

// The terminal hands over whole lines; a byte at a time keeps every byte of
// the password in `line` and nowhere else.
bool CTerminalPrompt::ReadLine(const char* prompt, CSecretText& line, std::string& error) {
    bool typedSomething = false;
    while (true) {
        char c = 0;
        const ssize_t got = ::read(m_fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            if (g_nResumed != 0) {
                g_nResumed = 0;
                Write(prompt);
            }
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
        const ssize_t written = ::write(m_fd, text, left);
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
