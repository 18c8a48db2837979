/*
 * Turns the pollfd entries into native handles for one wait bounded by the timeout.
 */
#include "CWin32Waiter.h"

#include "NativeQueue.h"

void CWin32Waiter::Wait(std::span<const pollfd> fds, int timeoutMs) {
    // Held in a local so the array stays valid throughout the wait.
    const std::vector<void*> handles = NativeQueue::HandlesOf(fds.data(), fds.size());
    NativeQueue::WaitAndDispatch(timeoutMs, m_filter, handles.data(),
                                 static_cast<unsigned>(handles.size()));
}
