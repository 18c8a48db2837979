// The signals of a batch run, turned into bytes on a pipe that the run's
// poll() loop watches (the classic self-pipe): SIGINT (Ctrl+C), SIGTERM and
// SIGHUP, which stop the run, and SIGCHLD, which says a child has ended.
// SIGPIPE is ignored, so a child that is gone cannot end this program.
#include "CBatchSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "SignalPipe.h"

namespace kestrel {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE};
constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// The handler can reach only what is static.
int s_pipe[2] = {-1, -1};

// Async-signal-safe: one write of one byte; a full pipe already says enough
// for SIGCHLD, and its bytes for the other signals are read long before.
void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    (void)!::write(s_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

// The actions the signals had before, given back at the end.
struct CBatchSignals::System {
    struct sigaction previous[kSignalCount] = {};
    bool installed = false;
};

int BatchSignalPipe() {
    return s_pipe[0];
}

CBatchSignals::CBatchSignals() : m_pSystem(std::make_unique<System>()) {}

CBatchSignals::~CBatchSignals() {
    if (m_pSystem->installed) {
        for (std::size_t i = 0; i < kSignalCount; ++i) {
            ::sigaction(kSignals[i], &m_pSystem->previous[i], nullptr);
        }
    }
    for (int& fd : s_pipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

bool CBatchSignals::Install() {
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_handler = kSignals[i] == SIGPIPE ? SIG_IGN : OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | (kSignals[i] == SIGCHLD ? SA_NOCLDSTOP : 0);
        ::sigaction(kSignals[i], &action, &m_pSystem->previous[i]);
    }
    m_pSystem->installed = true;
    return true;
}

CBatchSignals::Received CBatchSignals::Take() {
    Received received;
    unsigned char bytes[256];
    ssize_t got = 0;
    while ((got = ::read(s_pipe[0], bytes, sizeof(bytes))) > 0 || (got < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] == SIGCHLD) {
                received.childEnded = true;
                continue;
            }
            if (bytes[i] == SIGINT) {
                ++received.interrupts;
            } else {
                ++received.terminations;
            }
            received.first = received.first == 0 ? bytes[i] : received.first;
        }
    }
    return received;
}

}  // namespace kestrel
