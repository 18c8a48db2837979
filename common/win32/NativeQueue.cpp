#include "NativeQueue.h"

#include <cstdint>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrel {

namespace NativeQueue {

namespace {

constexpr DWORD kAllButInput = QS_POSTMESSAGE | QS_TIMER | QS_HOTKEY | QS_PAINT | QS_SENDMESSAGE;

DWORD WakeMask(Take take) {
    return take == Take::Everything ? QS_ALLINPUT : kAllButInput;
}

UINT PeekFlags(Take take) {
    return take == Take::Everything
               ? PM_REMOVE
               : PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE;
}

}  // namespace

void WaitAndDispatch(int timeoutMs, Filter filter, void* const* handles, unsigned handleCount,
                     Take take) {
    const DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    // MWMO_INPUTAVAILABLE: a message that an earlier peek saw but left
    // queued also ends the wait, so nothing waits behind a full queue. It
    // counts only the kinds of the wake mask, so input left for a modal
    // loop further down does not end every wait at once.
    const DWORD count = handleCount < MAXIMUM_WAIT_OBJECTS ? handleCount : MAXIMUM_WAIT_OBJECTS - 1;
    ::MsgWaitForMultipleObjectsEx(count, handles, timeout, WakeMask(take), MWMO_INPUTAVAILABLE);
    DispatchPending(filter, take);
}

std::vector<void*> HandlesOf(std::span<const WatchedHandle> watched) {
    std::vector<void*> handles;
    for (const WatchedHandle& w : watched) {
        if ((w.wanted & WatchedHandle::kReadable) != 0) {
            handles.push_back(reinterpret_cast<void*>(w.handle));
        }
    }
    return handles;
}

bool ReportSignalled(std::span<WatchedHandle> watched) {
    bool any = false;
    for (WatchedHandle& w : watched) {
        w.reported = 0;
        if ((w.wanted & WatchedHandle::kReadable) != 0 &&
            ::WaitForSingleObject(reinterpret_cast<HANDLE>(w.handle), 0) == WAIT_OBJECT_0) {
            w.reported = WatchedHandle::kReadable;
            any = true;
        }
    }
    return any;
}

void DispatchPending(Filter filter, Take take) {
    ::MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PeekFlags(take))) {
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

}  // namespace kestrel
