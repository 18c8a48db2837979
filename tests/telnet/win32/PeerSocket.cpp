// The scripted peer's socket calls on Winsock.
#include "PeerSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

namespace kestrel {

namespace {

SOCKET Native(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

// SOCKET is unsigned and Winsock marks failure with INVALID_SOCKET; the signed handle carries that
// as -1.
std::intptr_t Handle(SOCKET socket) {
    return socket == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(socket);
}

// The static is initialised on the first call only, so WSAStartup runs once however many sockets
// are made. A failure is remembered too: every later call throws again without another try. Listen
// and Connect call this before their first socket call; the other methods work on a socket that
// one of these has led to.
void StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        throw std::runtime_error("Winsock is not available");
    }
}

sockaddr_in AddressOf(const std::string& address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<u_short>(port));
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
}

}  // namespace

PeerSocket PeerSocket::Listen(const std::string& address, int port, int backlog) {
    StartWinsock();
    PeerSocket listener(Handle(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    // Winsock takes option values as const char*, hence the cast of this BOOL below. The option
    // counts only if it is set before bind.
    const BOOL one = TRUE;
    ::setsockopt(Native(listener.m_handle), SOL_SOCKET, SO_REUSEADDR,
                 reinterpret_cast<const char*>(&one), sizeof one);
    const sockaddr_in local = AddressOf(address, port);
    if (::bind(Native(listener.m_handle), reinterpret_cast<const sockaddr*>(&local),
               sizeof local) != 0 ||
        ::listen(Native(listener.m_handle), backlog) != 0) {
        throw std::runtime_error("peer cannot listen on " + address);
    }
    return listener;
}

PeerSocket PeerSocket::Connect(const std::string& address, int port) {
    StartWinsock();
    PeerSocket connection(Handle(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    const sockaddr_in remote = AddressOf(address, port);
    // A refused or unreachable peer is reported by a closed PeerSocket, not by an exception; only
    // a failed Winsock start throws here.
    if (::connect(Native(connection.m_handle), reinterpret_cast<const sockaddr*>(&remote),
                  sizeof remote) != 0) {
        connection.Close();
    }
    return connection;
}

// The port comes back in network byte order, so ntohs turns the bytes 00 17 into 23.
int PeerSocket::LocalPort() const {
    sockaddr_in local{};
    int length = sizeof local;
    ::getsockname(Native(m_handle), reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// WSAPoll also counts a socket with a hang-up or an error, so true does not promise bytes. Zero
// (timeout) and SOCKET_ERROR (-1) give false.
bool PeerSocket::WaitReadable(int timeoutMs) const {
    WSAPOLLFD p{Native(m_handle), POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, timeoutMs) > 0;
}

PeerSocket PeerSocket::Accept() const {
    return PeerSocket(Handle(::accept(Native(m_handle), nullptr, nullptr)));
}

// Winsock takes the length as an int, so the size has to fit in one. The result is 0 at an orderly
// end and -1 on an error, a reset included.
std::ptrdiff_t PeerSocket::Receive(char* buffer, std::size_t size) const {
    return ::recv(Native(m_handle), buffer, static_cast<int>(size), 0);
}

void PeerSocket::Send(const std::string& bytes) const {
    (void)::send(Native(m_handle), bytes.data(), static_cast<int>(bytes.size()), 0);
}

void PeerSocket::Close() {
    if (IsOpen()) {
        ::closesocket(Native(m_handle));
        // Forgetting the handle makes a second Close do nothing, instead of closing a socket that
        // may since have been given the same value.
        m_handle = kNone;
    }
}

void PeerSocket::Reset() {
    // With linger on and a time of zero, closesocket resets the connection at once and discards
    // unsent data, so the other end sees a reset and not an orderly end.
    const linger abortive{1, 0};
    ::setsockopt(Native(m_handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                 sizeof abortive);
    Close();
}

}  // namespace kestrel
