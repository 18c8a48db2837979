// What wakes a batch run on Windows, all through one event that the run
// waits on: Ctrl+C or Ctrl+Break on the console (SetConsoleCtrlHandler),
// the console being closed or the session ending, which stop the run and
// end the children at once, and a child that has ended (told by the thread
// that read its report).
#include "CBatchSignals.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <signal.h>

#include <atomic>

#include "ConsoleEvents.h"

namespace kestrel {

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

// Whether the control handler was installed, to be removed at the end.
struct CBatchSignals::System {
    bool installed = false;
};

CBatchSignals::CBatchSignals() : m_pSystem(std::make_unique<System>()) {}

CBatchSignals::~CBatchSignals() {
    if (m_pSystem->installed) {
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
    m_pSystem->installed = ::SetConsoleCtrlHandler(OnControl, TRUE) != FALSE;
    return true;
}

void* BatchSignalEvent() {
    return g_hEvent;
}

void NotifyChildEnded() {
    g_childEnded = true;
    ::SetEvent(g_hEvent);
}

CBatchSignals::Received CBatchSignals::Take() {
    Received received;
    received.interrupts = g_interrupts.exchange(0);
    // Windows ends a program soon after its console closes, whatever its
    // handler does: the close counts as two stops, so the children are
    // ended now rather than left running without their batch.
    const int terminate = g_terminate.exchange(0);
    received.terminations = terminate != 0 ? 2 : 0;
    received.first = terminate != 0 ? terminate : (received.interrupts > 0 ? SIGINT : 0);
    received.childEnded = g_childEnded.exchange(false);
    return received;
}

}  // namespace kestrel
