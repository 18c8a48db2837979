#include "CPollWaiter.h"

#include "PollHandles.h"

namespace kestrel {

void CPollWaiter::Wait(std::span<const WatchedHandle> handles, int timeoutMs) {
    // EINTR and other failures simply end the wait; the loop looks again.
    (void)PollHandles::WaitForAny(handles, timeoutMs);
}

bool CPollWaiter::ReportReady(std::span<WatchedHandle> handles) {
    return PollHandles::Poll(handles, 0);
}

}  // namespace kestrel
