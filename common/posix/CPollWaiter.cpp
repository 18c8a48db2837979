#include "CPollWaiter.h"

#include <vector>

void CPollWaiter::Wait(std::span<const pollfd> fds, int timeoutMs) {
    std::vector<pollfd> copy(fds.begin(), fds.end());
    // EINTR and other failures simply end the wait; the loop looks again.
    (void)::poll(copy.data(), copy.size(), timeoutMs);
}
