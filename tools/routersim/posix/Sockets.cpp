/*
 * Puts the simulator's TCP sockets on POSIX calls, passing them around as plain descriptors.
 * Listen yields a listener, Accept takes clients from it and sorts failures into results a caller
 * can tell apart, and WakeAcceptor makes a waiting Accept return Woken while the descriptor is
 * still open; CloseListener frees it. Accepted sockets then go through Receive, Send and the two
 * poll waits until Close ends them. Nothing is kept here between calls.
 */
#include "routersim/Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kestrel {

namespace routersim::sockets {

namespace {

// Reads errno, so call it before anything else can change it.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// accept() failures that concern one incoming connection, not the listener.
bool IsTransientAcceptError(int error) {
    return error == EINTR || error == ECONNABORTED || error == EPROTO || error == EPERM;
}

// Out of descriptors or memory: waiting a little may help.
bool IsResourceAcceptError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

// Port 0 lets the system pick a free port; getsockname() then tells the real one, so *boundPort
// might become 49321. On failure *error is set and *boundPort is left alone.
int Listen(const std::string& address, int port, int* boundPort, std::string* error) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    if (port < 0 || port > 65535 ||
        ::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
        *error = "not an IPv4 address and port: " + address + ":" + std::to_string(port);
        return INVALID;
    }
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = SystemError("socket");
        return INVALID;
    }
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof socketAddress;
    // The message is built before close(), which may change errno.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0) {
        *error = SystemError("cannot listen on " + address + ":" + std::to_string(port));
        ::close(fd);
        return INVALID;
    }
    *boundPort = ntohs(socketAddress.sin_port);
    return fd;
}

AcceptResult Accept(int listener, int* accepted) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        *accepted = fd;
        return AcceptResult::Accepted;
    }
    const int error = errno;
    if (error == EINVAL) {
        return AcceptResult::Woken;  // the listener was shut down
    }
    if (IsTransientAcceptError(error)) {
        return AcceptResult::Transient;
    }
    return IsResourceAcceptError(error) ? AcceptResult::OutOfResources : AcceptResult::Failed;
}

void WakeAcceptor(int listener) {
    (void)::shutdown(listener, SHUT_RDWR);  // wakes accept()
}

void CloseListener(int listener) {
    ::close(listener);
}

void SetNoDelay(int socket) {
    const int on = 1;
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void ShutdownOutput(int socket) {
    (void)::shutdown(socket, SHUT_WR);
}

void HoldOutputUntilClose(int socket) {
    // Linux then holds back a partial segment until the close, or for about 200 ms, so the last
    // bytes can leave with the FIN.
    const int on = 1;
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

bool CanHoldOutputUntilClose() {
    return true;
}

long Receive(int socket, char* buffer, std::size_t size) {
    while (true) {
        const ssize_t count = ::recv(socket, buffer, size, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return static_cast<long>(count);
    }
}

long Send(int socket, const char* data, std::size_t length) {
    while (true) {
        // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE and by default end
        // the process. Fewer bytes than asked may be sent.
        const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        return static_cast<long>(sent);
    }
}

bool WaitForInput(int socket, int timeoutMs) {
    pollfd watch{socket, POLLIN, 0};
    return ::poll(&watch, 1, timeoutMs) > 0;
}

bool WaitForHangUp(int socket, int timeoutMs) {
    pollfd watch{socket, POLLRDHUP, 0};
    const int ready = ::poll(&watch, 1, timeoutMs);
    // poll() reports POLLHUP and POLLERR without being asked for them.
    return ready > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void Interrupt(int socket) {
    (void)::shutdown(socket, SHUT_RDWR);
}

void Close(int socket, bool reset) {
    if (reset) {
        // Linger on with zero seconds makes close() drop unsent data and send a reset.
        const linger abort{1, 0};
        (void)::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
        (void)::shutdown(socket, SHUT_WR);
        // Closing with unread input makes TCP send a reset, which could cost the peer the last
        // bytes sent, so up to 16 * 4096 = 65536 bytes are drained without waiting.
        char sink[4096];
        for (int i = 0; i < 16 && ::recv(socket, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
        }
    }
    (void)::close(socket);
}

}  // namespace routersim::sockets

}  // namespace kestrel
