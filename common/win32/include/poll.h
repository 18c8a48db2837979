#pragma once

// The few names of <poll.h> that the message loop's interfaces use, for
// Windows, which has no such header. On Windows the loop watches waitable
// handles (a host lookup's "finished" event) instead of descriptors: the
// handle's value stands where a descriptor would, POLLIN means signalled.
// Sockets do not go through here: they report through the thread's native
// message queue. poll() is implemented in common/win32/Poll.cpp.
//
// A file that includes this must not include <winsock2.h>, which declares
// a struct pollfd of its own.

#ifdef _WINSOCK2API_
#error "poll.h and winsock2.h cannot be included together"
#endif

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

// Reports which handles are signalled now; the timeout must be 0 (the loop
// only looks; its waiter does the waiting).
int poll(pollfd* fds, nfds_t count, int timeoutMs);
