#pragma once

#include <cerrno>

#include "SocketErrors.h"

namespace kestrel {

// The socket layer's code for a POSIX error number of a socket call.
inline int SocketErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return SOCKERR_NONE;
        // Where the two constants are equal, as on Linux, a second case label with the same value
        // would not compile, hence the preprocessor test below.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        // A non-blocking connect still under way counts as would-block, so callers can treat it as
        // pending, not as failed.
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

}  // namespace kestrel
