#pragma once

#include <cerrno>

// Error codes that the socket layer hands to its notifications and keeps as
// its last error. They are our own, stable across systems, and never shown to
// the user: the connection turns them into result codes. 0 means no error.
constexpr int SOCKERR_NONE = 0;
constexpr int SOCKERR_WOULD_BLOCK = 1;      // the operation goes on in the background
constexpr int SOCKERR_ADDR_NOT_AVAIL = 2;   // the address cannot be connected to
constexpr int SOCKERR_INVALID = 3;          // bad argument, or text that is no address
constexpr int SOCKERR_REFUSED = 4;          // nothing listens there
constexpr int SOCKERR_TIMED_OUT = 5;        // the connect got no answer in time
constexpr int SOCKERR_RESET = 6;            // the peer reset the connection
constexpr int SOCKERR_ABORTED = 7;          // the connection was aborted locally
constexpr int SOCKERR_NET_UNREACHABLE = 8;  // no route to the network
constexpr int SOCKERR_HOST_UNREACHABLE = 9;
constexpr int SOCKERR_NOT_CONNECTED = 10;
constexpr int SOCKERR_NOT_SOCKET = 11;      // no socket is open
constexpr int SOCKERR_SHUT_DOWN = 12;       // the connection can no longer send
constexpr int SOCKERR_NO_RESOURCES = 13;    // out of descriptors or buffers
constexpr int SOCKERR_IN_USE = 14;          // already connected or connecting
constexpr int SOCKERR_HOST_NOT_FOUND = 15;  // the host name has no address (or no answer)
constexpr int SOCKERR_ACCESS = 16;          // the connect was forbidden (a local firewall)
constexpr int SOCKERR_OTHER = 99;

inline int SocketErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return SOCKERR_NONE;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINPROGRESS:
        case EALREADY:
            return SOCKERR_WOULD_BLOCK;
        case EADDRNOTAVAIL:
            return SOCKERR_ADDR_NOT_AVAIL;
        case EINVAL:
        case EAFNOSUPPORT:
            return SOCKERR_INVALID;
        case ECONNREFUSED:
            return SOCKERR_REFUSED;
        case ETIMEDOUT:
            return SOCKERR_TIMED_OUT;
        case ECONNRESET:
            return SOCKERR_RESET;
        case ECONNABORTED:
            return SOCKERR_ABORTED;
        case ENETUNREACH:
        case ENETDOWN:
            return SOCKERR_NET_UNREACHABLE;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return SOCKERR_HOST_UNREACHABLE;
        case ENOTCONN:
            return SOCKERR_NOT_CONNECTED;
        case EBADF:
        case ENOTSOCK:
            return SOCKERR_NOT_SOCKET;
        case EPIPE:
        case ESHUTDOWN:
            return SOCKERR_SHUT_DOWN;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return SOCKERR_NO_RESOURCES;
        case EISCONN:
            return SOCKERR_IN_USE;
        case EACCES:
        case EPERM:
            return SOCKERR_ACCESS;
        default:
            return SOCKERR_OTHER;
    }
}
