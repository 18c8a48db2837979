#include "CTerminalPrompt.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "CSecretText.h"

namespace {

// The signals that end the program while echo is off. Their handler puts
// the terminal back and then lets the signal end the program as it would
// have without the handler.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);

// Read by the signal handler, so plain globals set before it is installed.
int g_nTerminalFd = -1;
termios g_savedTerminal;

void RestoreTerminalAndEnd(int signalNumber) {
    ::tcsetattr(g_nTerminalFd, TCSANOW, &g_savedTerminal);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Echo is off from construction to destruction, with the handlers above
// installed for exactly that time.
class EchoOff {
public:
    explicit EchoOff(int fd) {
        if (::tcgetattr(fd, &g_savedTerminal) != 0) {
            return;
        }
        g_nTerminalFd = fd;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalAndEnd;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kSignalCount; ++i) {
            ::sigaction(kEndingSignals[i], nullptr, &m_previous[i]);
            // A signal the program was started to ignore stays ignored.
            if (m_previous[i].sa_handler != SIG_IGN) {
                ::sigaction(kEndingSignals[i], &action, nullptr);
            }
        }
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        m_bActive = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (g_nTerminalFd < 0) {
            return;
        }
        ::tcsetattr(g_nTerminalFd, TCSAFLUSH, &g_savedTerminal);
        for (int i = 0; i < kSignalCount; ++i) {
            ::sigaction(kEndingSignals[i], &m_previous[i], nullptr);
        }
        g_nTerminalFd = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool Active() const { return m_bActive; }

private:
    struct sigaction m_previous[kSignalCount] {};
    bool m_bActive = false;
};

}  // namespace

CTerminalPrompt::~CTerminalPrompt() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CTerminalPrompt::Open(std::string& error) {
    m_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        error = "no terminal to ask for the passwords on; give them with --password-file";
        return false;
    }
    return true;
}

bool CTerminalPrompt::ReadHidden(const char* prompt, CSecretText& line, std::string& error) {
    EchoOff echoOff(m_fd);
    if (!echoOff.Active()) {
        error = "cannot turn off the echo of the terminal";
        return false;
    }
    Write(prompt);
    const bool ok = ReadLine(line, error);
    // The Enter key was not echoed either.
    Write("\n");
    return ok;
}

// The terminal hands over whole lines; a byte at a time keeps every byte of
// the password in `line` and nowhere else.
bool CTerminalPrompt::ReadLine(CSecretText& line, std::string& error) {
    bool typedSomething = false;
    while (true) {
        char c = 0;
        const ssize_t got = ::read(m_fd, &c, 1);
        if (got < 0 && errno == EINTR) {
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
