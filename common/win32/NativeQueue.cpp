#include "NativeQueue.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace NativeQueue {

void WaitAndDispatch(int timeoutMs, Filter filter) {
    const DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    // MWMO_INPUTAVAILABLE: a message that an earlier peek saw but left
    // queued also ends the wait, so nothing waits behind a full queue.
    ::MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    DispatchPending(filter);
}

void DispatchPending(Filter filter) {
    ::MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The program never asks the native queue to quit; its own loop has
        // a quit request of its own.
        if (msg.message == WM_QUIT) {
            continue;
        }
        if (filter != nullptr && filter(&msg)) {
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

}  // namespace NativeQueue
