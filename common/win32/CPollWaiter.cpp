// The default waiter of the message loop on Windows. It keeps the class name
// the loop's shared header gives it, but waits on the thread's native message
// queue: sockets and native timers report there, so while the loop is idle
// it blocks in MsgWaitForMultipleObjectsEx and dispatches what arrives. A
// screen's window system installs a waiter of its own that also gives its
// dialogs their keyboard handling.
#include "CPollWaiter.h"

#include <vector>

#include "NativeQueue.h"

namespace kestrel {

void CPollWaiter::Wait(std::span<const WatchedHandle> watched, int timeoutMs) {
    const std::vector<void*> handles = NativeQueue::HandlesOf(watched);
    NativeQueue::WaitAndDispatch(timeoutMs, nullptr, handles.data(),
                                 static_cast<unsigned>(handles.size()));
}

bool CPollWaiter::ReportReady(std::span<WatchedHandle> handles) {
    return NativeQueue::ReportSignalled(handles);
}

}  // namespace kestrel
