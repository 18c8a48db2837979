// The asynchronous socket's system part on POSIX: a non-blocking descriptor
// that the message loop watches, for readability while reads are wanted and
// for writability while a connect goes on or a sender waits.
#include "CAsyncSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>

#include "CMessageLoop.h"
#include "CProxyChild.h"
#include "CProxyCommand.h"
#include "CSocketWindow.h"
#include "ErrnoSocketErrors.h"

namespace kestrel {

namespace {

bool WouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// Failures of a connect that the network (or a local firewall) gives at
// once. Windows sockets tell them later, through the connect notification,
// like a refusal; they say nothing about the address.
bool IsNetworkConnectFailure(int err) {
    switch (err) {
        case ECONNREFUSED:
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ETIMEDOUT:
        case EACCES:
        case EPERM:
        // A blackhole route: the address itself was fine (it has been read
        // and checked before the connect), the network just drops it.
        case EINVAL:
            return true;
        default:
            return false;
    }
}

// A console's server often writes an echo and the reply behind it as two
// segments, and holds the second (Nagle) until the first is acknowledged;
// Linux delays that acknowledgement by up to 40 ms while a connection
// looks interactive, which then stalls every command. Quick acknowledgement
// is not sticky (the next send may end it), so it is asked for again by the
// read that finds the socket empty, once for all that had arrived rather
// than once per read; an acknowledgement still pending for what was read
// goes out at once.
void AcknowledgeAtOnce(int fd) {
#ifdef TCP_QUICKACK
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)fd;
#endif
}

// Each of our writes is a whole line or a whole answer: none waits for
// the acknowledgement of the one before it. Nagle would hold a line sent
// right after a negotiation answer until the router acknowledges the
// answer, which a router that delays its acknowledgements does 40 ms later.
void SendWithoutDelay(int fd) {
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

CMessageLoop& Loop() {
    return CMessageLoop::Current();
}

}  // namespace

// The descriptor, which the message loop watches, and the hidden window
// that it reports to and that queues the socket's notifications.
struct CAsyncSocket::System {
    System(int descriptor, CAsyncSocket& socket) : fd(descriptor), window(socket) {}

    const int fd;
    CSocketWindow window;
    // The proxy command whose standard input and output took the place of
    // the TCP connection (CProxyCommand), while it runs.
    std::unique_ptr<CProxyChild> proxy;
};

bool AfxSocketInit() {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void CAsyncSocket::SystemDeleter::operator()(System* system) const {
    delete system;
}

CSocketWindow& CAsyncSocket::Window() {
    return m_pSystem->window;
}

bool CAsyncSocket::OpenSystem() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Fail(SocketErrorFromErrno(errno));
    }
    SendWithoutDelay(fd);
    m_pSystem.reset(new System(fd, *this));
    return true;
}

void CAsyncSocket::CloseSystem() {
    const int fd = m_pSystem->fd;
    Loop().UnwatchHandle(fd);
    std::unique_ptr<CProxyChild> proxy = std::move(m_pSystem->proxy);
    // Destroying the window drops its queued notifications and its timer.
    m_pSystem.reset();
    ::close(fd);
    if (proxy) {
        EndProxy(*proxy);
    }
}

// The proxy has its standard input closed now; it is given a moment to pass
// the last bytes on and end by itself (ssh -W closes its channel), and is
// ended otherwise. What it last said on standard error stays for the
// messages.
void CAsyncSocket::EndProxy(CProxyChild& proxy) {
    constexpr int kProxyGraceMs = 1000;
    proxy.Stop(kProxyGraceMs);
    CProxyCommand::SetLastErrorLine(proxy.LastErrorLine());
}

// The proxy's end of a connected socket pair takes the place of the TCP
// socket under the same descriptor, so everything above it (the loop's
// watch, reads, sends, the close) works unchanged. The pair is connected at
// once, but the proxy's own connection (an SSH handshake, say) is not: the
// connect counts as made when the console's first bytes, or the proxy's
// end, can be read. Until then nothing is sent (a line typed into a proxy
// still connecting would reach the console before its prompt), and the
// connect's limit bounds a proxy that never answers.
CAsyncSocket::ConnectStart CAsyncSocket::ConnectThroughProxy(Ipv4Address host) {
    const std::string address =
        std::to_string(host.value >> 24) + '.' + std::to_string((host.value >> 16) & 0xff) + '.' +
        std::to_string((host.value >> 8) & 0xff) + '.' + std::to_string(host.value & 0xff);
    auto proxy = std::make_unique<CProxyChild>();
    int ourEnd = -1;
    int err = 0;
    if (!proxy->StartConnected(CProxyCommand::ForProcess().Expand(address, m_nPort), ourEnd, err)) {
        return {ConnectBegun::kFailed, SocketErrorFromErrno(err), true};
    }
    const bool replaced = ::dup3(ourEnd, m_pSystem->fd, O_CLOEXEC) >= 0;
    err = errno;
    ::close(ourEnd);
    m_pSystem->proxy = std::move(proxy);
    if (!replaced) {
        return {ConnectBegun::kFailed, SocketErrorFromErrno(err), true};
    }
    return {ConnectBegun::kUnderWay, SOCKERR_NONE, false};
}

CAsyncSocket::ConnectStart CAsyncSocket::SystemConnect(Ipv4Address host) {
    if (CProxyCommand::ForProcess().IsSet()) {
        return ConnectThroughProxy(host);
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(m_nPort));
    peer.sin_addr.s_addr = htonl(host.value);
    if (::connect(m_pSystem->fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        return {ConnectBegun::kAtOnce, SOCKERR_NONE, false};
    }
    const int err = errno;
    if (err == EINPROGRESS) {
        return {ConnectBegun::kUnderWay, SOCKERR_NONE, false};
    }
    return {ConnectBegun::kFailed, SocketErrorFromErrno(err), IsNetworkConnectFailure(err)};
}

int CAsyncSocket::SystemConnectError() const {
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(m_pSystem->fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
        err = errno;
    }
    return SocketErrorFromErrno(err);
}

CAsyncSocket::Transfer CAsyncSocket::SystemSend(const void* data, int length, int flags) {
    const ssize_t sent = ::send(m_pSystem->fd, data, static_cast<std::size_t>(length),
                                flags | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        const int err = errno;
        return {-1, SocketErrorFromErrno(err), WouldBlock(err)};
    }
    return {static_cast<int>(sent), SOCKERR_NONE, false};
}

// The read that finds the socket empty (fewer bytes than asked, or none
// yet) asks for the acknowledgement of what has been read.
CAsyncSocket::Transfer CAsyncSocket::SystemReceive(void* buffer, int size, int flags) {
    const ssize_t got =
        ::recv(m_pSystem->fd, buffer, static_cast<std::size_t>(size), flags | MSG_DONTWAIT);
    const int err = got < 0 ? errno : 0;
    const bool wouldBlock = got < 0 && WouldBlock(err);
    if (wouldBlock || (got > 0 && got < size)) {
        AcknowledgeAtOnce(m_pSystem->fd);
    }
    if (got < 0) {
        return {-1, SocketErrorFromErrno(err), wouldBlock};
    }
    return {static_cast<int>(got), SOCKERR_NONE, false};
}

// Readability while reads are wanted, writability while a connect goes on or
// a sender waits; nothing else, so an idle connection costs no CPU.
void CAsyncSocket::UpdateWatch() {
    if (!m_pSystem) {
        return;
    }
    WatchedHandle::Events events = 0;
    if (m_bConnecting) {
        events = m_pSystem->proxy ? WatchedHandle::kReadable : WatchedHandle::kWritable;
    } else if (m_bConnected && !m_bCloseQueued) {
        if (m_bReadArmed && !m_bReadQueued) {
            events |= WatchedHandle::kReadable;
        }
        if (m_bWriteWanted) {
            events |= WatchedHandle::kWritable;
        }
    }
    if (events != 0) {
        Loop().WatchHandle(m_pSystem->fd, events, &Window());
    } else {
        Loop().UnwatchHandle(m_pSystem->fd);
    }
}

// Readability is watched again: the loop tells whatever can still be read.
void CAsyncSocket::RearmRead() {
    UpdateWatch();
}

void CAsyncSocket::OnSocketReady(const WatchedHandle& ready) {
    if (ready.handle != m_pSystem->fd) {
        return;
    }
    constexpr WatchedHandle::Events kWritableOrFailed =
        WatchedHandle::kWritable | WatchedHandle::kFailed;
    if (m_bConnecting) {
        // A proxy's connection is made once the console's first bytes come
        // through it (or the proxy has ended).
        const WatchedHandle::Events made = m_pSystem->proxy
                                               ? WatchedHandle::kReadable | WatchedHandle::kFailed
                                               : kWritableOrFailed;
        if (ready.reported & made) {
            FinishConnect();
        }
        return;
    }
    if (m_bConnected && !m_bCloseQueued) {
        if (m_bWriteWanted && (ready.reported & kWritableOrFailed)) {
            m_bWriteWanted = false;
            Window().Post(CSocketWindow::FD_WRITE, SOCKERR_NONE);
        }
        if (m_bReadArmed && !m_bReadQueued &&
            (ready.reported & (WatchedHandle::kReadable | WatchedHandle::kFailed))) {
            QueueRead();
        }
    }
    UpdateWatch();
}

void CAsyncSocket::OnConnected() {
    UpdateWatch();
}

// Dissolves the pending connect so a late answer cannot complete it.
void CAsyncSocket::DissolvePendingConnect() {
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    (void)::connect(m_pSystem->fd, &unspecified, sizeof unspecified);
    UpdateWatch();
}

}  // namespace kestrel
