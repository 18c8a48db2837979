/*
 * Turns signals into bytes on a pipe, so that the run handles them in its own loop instead of in a
 * handler. Install opens the pipe before it sets the handlers, OnSignal writes the signal number,
 * and Take drains the pipe into counts and flags.
 */
#include "CBatchSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Static because a signal handler receives no object; -1 marks an end that is not open.
int CBatchSignals::s_pipe[2] = {-1, -1};

CBatchSignals::~CBatchSignals() {
    // The old handlers return before the pipe is closed, or a late signal could write to a closed
    // or reused descriptor.
    if (m_bInstalled) {
        for (std::size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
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
    // Non-blocking, so a full pipe cannot hang the handler and Take stops once the pipe is empty.
    // Close-on-exec keeps both ends out of programs the children execute.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    for (std::size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
        struct sigaction action {};
        // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead of ending the
        // program.
        action.sa_handler = kSignals[i] == SIGPIPE ? SIG_IGN : OnSignal;
        sigemptyset(&action.sa_mask);
        // SA_NOCLDSTOP limits SIGCHLD to children that end, not those merely stopped.
        action.sa_flags = SA_RESTART | (kSignals[i] == SIGCHLD ? SA_NOCLDSTOP : 0);
        ::sigaction(kSignals[i], &action, &m_previous[i]);
    }
    m_bInstalled = true;
    return true;
}

// Async-signal-safe: one write of one byte; a full pipe already says enough
// for SIGCHLD, and its bytes for the other signals are read long before.
void CBatchSignals::OnSignal(int signal) {
    // The handler may run between a failed call and the reading of its errno, which write could
    // change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    (void)!::write(s_pipe[1], &byte, 1);
    errno = saved;
}

CBatchSignals::Received CBatchSignals::Take() {
    Received received;
    unsigned char bytes[256];
    ssize_t got = 0;
    while ((got = ::read(s_pipe[0], bytes, sizeof(bytes))) > 0 || (got < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] == SIGINT) {
                ++received.interrupts;
            } else if (bytes[i] == SIGCHLD) {
                received.childEnded = true;
            } else {
                // Any byte other than SIGINT and SIGCHLD lands here, so a further handled signal
                // would count as a request to end.
                received.terminate = bytes[i];
            }
        }
    }
    return received;
}
