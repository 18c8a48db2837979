// The scripted peer's socket calls on POSIX sockets.
#include "PeerSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrel {

namespace {

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

sockaddr_in AddressOf(const std::string& address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_aton(address.c_str(), &where.sin_addr);
    return where;
}

}  // namespace

// A socket, bind or listen that fails ends in an exception, so a returned listener is already
// listening.
PeerSocket PeerSocket::Listen(const std::string& address, int port, int backlog) {
    PeerSocket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Has to be set before bind. On Linux it lets a port be bound again while old connections on
    // it are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(Fd(listener.m_handle), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in local = AddressOf(address, port);
    if (::bind(Fd(listener.m_handle), reinterpret_cast<const sockaddr*>(&local), sizeof local) !=
            0 ||
        ::listen(Fd(listener.m_handle), backlog) != 0) {
        throw std::runtime_error("peer cannot listen on " + address);
    }
    return listener;
}

PeerSocket PeerSocket::Connect(const std::string& address, int port) {
    PeerSocket connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in remote = AddressOf(address, port);
    // Unlike Listen, a failed connect does not throw: the caller gets back a closed PeerSocket and
    // has to check it.
    if (::connect(Fd(connection.m_handle), reinterpret_cast<const sockaddr*>(&remote),
                  sizeof remote) != 0) {
        connection.Close();
    }
    return connection;
}

// After Listen with port 0 this gives the port the kernel picked.
int PeerSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(Fd(m_handle), reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// A hang-up or an error also makes poll return 1, so true means only that a receive will not
// block. A timeout (0) and a failed poll (-1) both give false.
bool PeerSocket::WaitReadable(int timeoutMs) const {
    pollfd p{Fd(m_handle), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// The accepted socket does not inherit close-on-exec from the listener, so it is asked for again
// here.
PeerSocket PeerSocket::Accept() const {
    return PeerSocket(::accept4(Fd(m_handle), nullptr, nullptr, SOCK_CLOEXEC));
}

// Returns 0 at the end of the stream and -1 on an error.
std::ptrdiff_t PeerSocket::Receive(char* buffer, std::size_t size) const {
    return ::recv(Fd(m_handle), buffer, size, 0);
}

// Without MSG_NOSIGNAL, a send after the other end has gone would kill the process with SIGPIPE.
void PeerSocket::Send(const std::string& bytes) const {
    (void)::send(Fd(m_handle), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void PeerSocket::Close() {
    if (IsOpen()) {
        ::close(Fd(m_handle));
        m_handle = kNone;
    }
}

void PeerSocket::Reset() {
    // Linger on with a time of zero makes close drop the connection with a RST instead of a FIN,
    // so it has to be set before Close.
    const linger abortive{1, 0};
    ::setsockopt(Fd(m_handle), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    Close();
}

}  // namespace kestrel
