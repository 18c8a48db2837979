#include "CWin32Waiter.h"

#include "NativeQueue.h"

void CWin32Waiter::Wait(std::span<const pollfd> /*fds*/, int timeoutMs) {
    NativeQueue::WaitAndDispatch(timeoutMs, m_filter);
}
