#include "CBatchSignals.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <signal.h>

#include <atomic>

namespace {

// The console's control handler runs on a thread of its own, which the
// system starts for each event; the counts are taken by the run's thread.
HANDLE g_hEvent = nullptr;
std::atomic<int> g_interrupts{0};
std::atomic<int> g_terminate{0};
std::atomic<bool> g_childEnded{false};

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            ++g_interrupts;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            g_terminate = SIGTERM;
            break;
        default:
            return FALSE;
    }
    ::SetEvent(g_hEvent);
    return TRUE;
}

}  // namespace

CBatchSignals::~CBatchSignals() {
    if (m_bInstalled) {
        ::SetConsoleCtrlHandler(OnControl, FALSE);
    }
    if (g_hEvent != nullptr) {
        ::CloseHandle(g_hEvent);
        g_hEvent = nullptr;
    }
}

bool CBatchSignals::Install() {
    g_interrupts = 0;
    g_terminate = 0;
    g_childEnded = false;
    g_hEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (g_hEvent == nullptr) {
        return false;
    }
    // A program started without a console (or with Ctrl+C ignored) still
    // runs; it just has no Ctrl+C to watch.
    (void)::SetConsoleCtrlHandler(nullptr, FALSE);
    m_bInstalled = ::SetConsoleCtrlHandler(OnControl, TRUE) != FALSE;
    return true;
}

void* CBatchSignals::Event() const {
    return g_hEvent;
}

void CBatchSignals::ChildEnded() {
    g_childEnded = true;
    ::SetEvent(g_hEvent);
}

CBatchSignals::Received CBatchSignals::Take() {
    Received received;
    received.interrupts = g_interrupts.exchange(0);
    received.terminate = g_terminate.exchange(0);
    received.childEnded = g_childEnded.exchange(false);
    return received;
}
