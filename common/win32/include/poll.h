#pragma once

// The few names of <poll.h> that the message loop's interfaces use, for
// Windows, which has no such header. On Windows no descriptor is ever
// watched: sockets report through the thread's native message queue. The
// names exist so the loop's shared code builds; poll() reports that it
// cannot wait for descriptors here.
//
// A file that includes this must not include <winsock2.h>, which declares a
// struct pollfd of its own.

#ifdef _WINSOCK2API_
#error "poll.h and winsock2.h cannot be included together"
#endif

#include <cerrno>

struct pollfd {
    int fd;
    short events;
    short revents;
};

using nfds_t = unsigned long;

constexpr short POLLIN = 0x0001;
constexpr short POLLPRI = 0x0002;
constexpr short POLLOUT = 0x0004;
constexpr short POLLERR = 0x0008;
constexpr short POLLHUP = 0x0010;
constexpr short POLLNVAL = 0x0020;

inline int poll(pollfd* fds, nfds_t count, int /*timeoutMs*/) {
    if (count == 0 || fds == nullptr) {
        return 0;
    }
    errno = ENOSYS;
    return -1;
}
