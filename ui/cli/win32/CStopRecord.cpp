// The stop record on Windows: the console's control handler (its own
// thread, started by the system for each event) writes the record to the
// standard handles and ends the process.
#include "CStopRecord.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <signal.h>

#include <atomic>

#include "CStopRecordBuffers.h"

namespace kestrel {

namespace {

StopRecordBuffers g_buffers;
std::atomic<bool> g_handling{false};

void WriteAll(DWORD which, const char* text, std::size_t length) {
    const HANDLE handle = ::GetStdHandle(which);
    DWORD written = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && length > 0) {
        (void)::WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr);
    }
}

BOOL WINAPI OnControl(DWORD event) {
    int signal = SIGTERM;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            signal = SIGINT;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    if (g_handling.exchange(true)) {
        return TRUE;
    }
    const StopRecordBuffers::Turn* turn = g_buffers.Freeze();
    if (turn == nullptr && g_buffers.finished.load()) {
        g_handling.store(false);
        return TRUE;
    }
    if (turn != nullptr) {
        WriteAll(STD_ERROR_HANDLE, turn->err, turn->errLength);
        WriteAll(STD_OUTPUT_HANDLE, turn->out, turn->outLength);
    }
    ::ExitProcess(static_cast<UINT>(128 + signal));
    return TRUE;
}

}  // namespace

struct CStopRecord::System {
    bool installed = false;
};

CStopRecord::CStopRecord() : m_pSystem(new System) {}

CStopRecord::~CStopRecord() {
    if (m_pSystem->installed) {
        ::SetConsoleCtrlHandler(OnControl, FALSE);
    }
    delete m_pSystem;
}

bool CStopRecord::Install() {
    g_buffers.current.store(-1);
    g_buffers.frozen.store(false);
    g_buffers.finished.store(false);
    m_pSystem->installed = ::SetConsoleCtrlHandler(OnControl, TRUE) != 0;
    return m_pSystem->installed;
}

// The console's events are never held back on Windows.
void CStopRecord::AcceptSignals() {}

void CStopRecord::Publish(const std::string& out, const std::string& err) {
    g_buffers.Publish(out, err);
}

void CStopRecord::Finish() {
    g_buffers.finished.store(true);
}

}  // namespace kestrel
