// The stop record on POSIX: SIGINT, SIGTERM and SIGHUP caught by a handler
// that writes the record with write(2) and ends the program with _exit(2),
// both safe in a signal handler.
#include "CStopRecord.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "CStopRecordBuffers.h"

namespace kestrel {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// The handler can reach only what is static.
StopRecordBuffers s_buffers;
std::atomic<bool> s_handling{false};

void WriteAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void OnSignal(int signal) {
    if (s_handling.exchange(true)) {
        return;  // the first one is already writing and ending the program
    }
    const StopRecordBuffers::Turn* turn = s_buffers.Freeze();
    if (turn == nullptr && s_buffers.finished.load()) {
        s_handling.store(false);
        return;  // the run is printing its own outcome: let it finish
    }
    if (turn != nullptr) {
        WriteAll(STDERR_FILENO, turn->err, turn->errLength);
        WriteAll(STDOUT_FILENO, turn->out, turn->outLength);
    }
    ::_exit(128 + signal);
}

}  // namespace

struct CStopRecord::System {
    struct sigaction previous[kSignalCount] = {};
    bool installed = false;
};

CStopRecord::CStopRecord() : m_pSystem(new System) {}

CStopRecord::~CStopRecord() {
    if (m_pSystem->installed) {
        for (std::size_t i = 0; i < kSignalCount; ++i) {
            ::sigaction(kSignals[i], &m_pSystem->previous[i], nullptr);
        }
    }
    delete m_pSystem;
}

bool CStopRecord::Install() {
    s_buffers.current.store(-1);
    s_buffers.frozen.store(false);
    s_buffers.finished.store(false);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (const int other : kSignals) {
            sigaddset(&action.sa_mask, other);
        }
        action.sa_flags = SA_RESTART;
        if (::sigaction(kSignals[i], &action, &m_pSystem->previous[i]) != 0) {
            return false;
        }
    }
    m_pSystem->installed = true;
    return true;
}

// A batch starts its children with these blocked (posix/CRouterProcess.cpp):
// one that came meanwhile is handled now, with the record ready.
void CStopRecord::AcceptSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : kSignals) {
        sigaddset(&stops, signal);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

void CStopRecord::Publish(const std::string& out, const std::string& err) {
    s_buffers.Publish(out, err);
}

void CStopRecord::Finish() {
    s_buffers.finished.store(true);
}

}  // namespace kestrel
