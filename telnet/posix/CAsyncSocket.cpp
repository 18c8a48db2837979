#include "CAsyncSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#include "AddressText.h"
#include "CHostLookup.h"
#include "CMessageLoop.h"
#include "CSocketWindow.h"
#include "ErrnoSocketErrors.h"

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
// is not sticky (the next send may end it), so it is asked for again after
// every read; a pending acknowledgement goes out at once.
void AcknowledgeAtOnce(int fd) {
#ifdef TCP_QUICKACK
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)fd;
#endif
}

CMessageLoop& Loop() {
    return CMessageLoop::Current();
}

}  // namespace

// The descriptor, which the message loop watches, and the hidden
// window that it reports to and that queues the socket's notifications.
struct CAsyncSocket::System {
    System(int descriptor, CAsyncSocket& socket) : fd(descriptor), window(socket) {}

    const int fd;
    CSocketWindow window;
};

bool AfxSocketInit() {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() {
    Close();
}

CSocketWindow& CAsyncSocket::Window() {
    return m_pSystem->window;
}

bool CAsyncSocket::Create() {
    Close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Fail(SocketErrorFromErrno(errno));
    }
    m_pSystem = std::make_unique<System>(fd, *this);
    m_nLastError = SOCKERR_NONE;
    return true;
}

// Every connect that reached the network ends with a connect notification,
// also one that the system completes or refuses at once. After a lookup,
// Connect has already returned, so every failure is told that way.
bool CAsyncSocket::BeginConnect(Ipv4Address host, bool reportEveryFailure) {
    int err = 0;
    if (host.value == INADDR_ANY) {
        // Linux would take 0.0.0.0 for the local host; it is no router's address.
        err = EADDRNOTAVAIL;
    } else if (IsGroupAddress(host)) {
        err = ENETUNREACH;
    } else {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<std::uint16_t>(m_nPort));
        peer.sin_addr.s_addr = htonl(host.value);
        if (::connect(m_pSystem->fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
            err = errno;
        }
    }
    if (err != 0 && err != EINPROGRESS) {
        if (reportEveryFailure || IsNetworkConnectFailure(err)) {
            Window().StopConnectTimer();
            Window().Post(CSocketWindow::FD_CONNECT, SocketErrorFromErrno(err));
            return Fail(SOCKERR_WOULD_BLOCK);
        }
        Window().StopConnectTimer();
        return Fail(SocketErrorFromErrno(err));
    }
    m_bConnecting = true;
    UpdateWatch();
    if (err == 0) {
        m_nLastError = SOCKERR_NONE;
        return true;
    }
    return Fail(SOCKERR_WOULD_BLOCK);
}

int CAsyncSocket::Send(const void* data, int length, int flags) {
    if (!m_pSystem) {
        Fail(SOCKERR_NOT_SOCKET);
        return SOCKET_ERROR;
    }
    if (length < 0 || (data == nullptr && length > 0)) {
        Fail(SOCKERR_INVALID);
        return SOCKET_ERROR;
    }
    // A send while the connect is still under way would take the connect's
    // pending error off the socket (a refusal would then look like a
    // connect followed by the peer's close), so it fails here unsent.
    if (m_bConnecting || m_pLookup) {
        Fail(SOCKERR_NOT_CONNECTED);
        return SOCKET_ERROR;
    }
    const ssize_t sent = ::send(m_pSystem->fd, data, static_cast<std::size_t>(length),
                                flags | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        const int err = errno;
        Fail(SocketErrorFromErrno(err));
        if (WouldBlock(err) && m_bConnected) {
            // Tell the sender once the socket can take bytes again.
            m_bWriteWanted = true;
            UpdateWatch();
        }
        return SOCKET_ERROR;
    }
    m_nLastError = SOCKERR_NONE;
    return static_cast<int>(sent);
}

// The read itself tells whether the stream has ended or failed: then the
// close notification is queued, behind any read notification delivered
// before, so every byte that came ahead of the end has been read by then.
int CAsyncSocket::Receive(void* buffer, int size, int flags) {
    if (!m_pSystem) {
        Fail(SOCKERR_NOT_SOCKET);
        return SOCKET_ERROR;
    }
    if (size < 0 || (buffer == nullptr && size > 0)) {
        Fail(SOCKERR_INVALID);
        return SOCKET_ERROR;
    }
    // Like a send, a read during the connect would take its pending error.
    if (m_bConnecting || m_pLookup) {
        Fail(SOCKERR_NOT_CONNECTED);
        return SOCKET_ERROR;
    }
    const ssize_t got =
        ::recv(m_pSystem->fd, buffer, static_cast<std::size_t>(size), flags | MSG_DONTWAIT);
    const int err = got < 0 ? errno : 0;
    if (got > 0) {
        AcknowledgeAtOnce(m_pSystem->fd);
    }
    m_bReadArmed = true;
    m_nLastError = SocketErrorFromErrno(err);
    if (m_bConnected && ((got == 0 && size > 0) || (got < 0 && !WouldBlock(err)))) {
        QueueClose(m_nLastError);
    }
    UpdateWatch();
    return got < 0 ? SOCKET_ERROR : static_cast<int>(got);
}

void CAsyncSocket::Close() {
    if (!m_pSystem) {
        return;
    }
    AbandonLookup();
    const int fd = m_pSystem->fd;
    Loop().UnwatchHandle(fd);
    // Destroying the window drops its queued notifications and its timer.
    m_pSystem.reset();
    ::close(fd);
    m_bConnecting = false;
    m_bConnected = false;
    m_bReadArmed = true;
    m_bReadQueued = false;
    m_bCloseQueued = false;
    m_bWriteWanted = false;
}

// Runs while the loop gathers events: it only queues notifications and
// changes what is watched.
void CAsyncSocket::OnHandleReady(const WatchedHandle& ready) {
    if (m_pLookup && ready.handle == m_pLookup->ReadyHandle()) {
        const CLookupOutcome outcome = m_pLookup->Outcome();
        if (outcome.Finished()) {
            FinishLookup(outcome);
        }
        return;
    }
    if (ready.handle != m_pSystem->fd) {
        return;
    }
    constexpr WatchedHandle::Events kWritableOrFailed =
        WatchedHandle::kWritable | WatchedHandle::kFailed;
    if (m_bConnecting) {
        if (ready.reported & kWritableOrFailed) {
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

void CAsyncSocket::FinishConnect() {
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(m_pSystem->fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
        err = errno;
    }
    // A reset (not a refusal) means the connect completed and the peer reset
    // the connection right after: the connect succeeded, and the read that
    // follows finds the end, which the close notification then tells.
    if (err == ECONNRESET) {
        err = 0;
    }
    m_bConnecting = false;
    Window().StopConnectTimer();
    // Reads are watched once the connect notification has been delivered, so
    // that no read notification can overtake it.
    UpdateWatch();
    Window().Post(CSocketWindow::FD_CONNECT, SocketErrorFromErrno(err));
}

void CAsyncSocket::QueueClose(int error) {
    if (m_bCloseQueued) {
        return;
    }
    m_bCloseQueued = true;
    Window().Post(CSocketWindow::FD_CLOSE, error);
    UpdateWatch();
}

// Readability while reads are wanted, writability while a connect goes on or
// a sender waits; nothing else, so an idle connection costs no CPU.
void CAsyncSocket::UpdateWatch() {
    if (!m_pSystem) {
        return;
    }
    WatchedHandle::Events events = 0;
    if (m_bConnecting) {
        events = WatchedHandle::kWritable;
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
