/*
 * Tests each requested handle with a zero-length wait and counts the signalled ones.
 */
#include <poll.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

int poll(pollfd* fds, nfds_t count, int /*timeoutMs*/) {
    int ready = 0;
    for (nfds_t i = 0; fds != nullptr && i < count; ++i) {
        fds[i].revents = 0;
        const auto handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fds[i].fd));
        // A failed wait, as on an invalid handle, reads as not signalled; POLLNVAL is never
        // reported.
        if ((fds[i].events & POLLIN) != 0 && ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
            fds[i].revents = POLLIN;
            ++ready;
        }
    }
    return ready;
}
