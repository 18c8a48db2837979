#include "CAsyncSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "CMessageLoop.h"
#include "CSocketWindow.h"

namespace {

constexpr std::size_t MAX_HOST_NAME = 253;
constexpr std::size_t MAX_LABEL = 63;

bool IsLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Letters, digits and hyphens in dot-separated labels: anything else is
// refused before it reaches the resolver.
bool LooksLikeHostName(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > MAX_HOST_NAME) {
        return false;
    }
    std::size_t labelLength = 0;
    char previous = '.';
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '.') {
            if (labelLength == 0 || previous == '-') {
                return false;
            }
            labelLength = 0;
        } else {
            if (!IsLabelChar(c) || (labelLength == 0 && c == '-') || ++labelLength > MAX_LABEL) {
                return false;
            }
        }
        previous = c;
    }
    return previous != '-';
}

bool LookUpHostName(const char* text, in_addr* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// Classic dotted IPv4 text (every form inet_aton takes), else a host name.
bool ResolveAddress(const char* text, in_addr* address) {
    if (text == nullptr) {
        return false;
    }
    if (::inet_aton(text, address) != 0) {
        return true;
    }
    return LooksLikeHostName(text) && LookUpHostName(text, address);
}

bool WouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

CMessageLoop& Loop() {
    return CMessageLoop::Current();
}

}  // namespace

bool AfxSocketInit() {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() {
    Close();
}

bool CAsyncSocket::Create() {
    Close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Fail(SocketErrorFromErrno(errno));
    }
    m_hSocket = fd;
    m_pWindow = std::make_unique<CSocketWindow>(*this);
    m_nLastError = SOCKERR_NONE;
    return true;
}

bool CAsyncSocket::Connect(const char* address, int port) {
    if (m_hSocket < 0) {
        return Fail(SOCKERR_NOT_SOCKET);
    }
    if (m_bConnecting || m_bConnected) {
        return Fail(SOCKERR_IN_USE);
    }
    in_addr host{};
    if (port < 1 || port > 65535 || !ResolveAddress(address, &host)) {
        return Fail(SOCKERR_INVALID);
    }
    // Linux would take 0.0.0.0 for the local host; it is no router's address.
    if (host.s_addr == htonl(INADDR_ANY)) {
        return Fail(SOCKERR_ADDR_NOT_AVAIL);
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr = host;
    const int result = ::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    return BeginConnect(result, result == 0 ? 0 : errno);
}

// Every connect that reached the network ends with a connect notification,
// also one that the system completes or refuses at once.
bool CAsyncSocket::BeginConnect(int connectResult, int connectErrno) {
    if (connectResult != 0 && connectErrno == ECONNREFUSED) {
        m_pWindow->Post(CSocketWindow::FD_CONNECT, SOCKERR_REFUSED);
        return Fail(SOCKERR_WOULD_BLOCK);
    }
    if (connectResult != 0 && connectErrno != EINPROGRESS) {
        return Fail(SocketErrorFromErrno(connectErrno));
    }
    m_bConnecting = true;
    m_pWindow->StartConnectTimer(m_nConnectTimeoutMs);
    UpdateWatch();
    if (connectResult == 0) {
        m_nLastError = SOCKERR_NONE;
        return true;
    }
    return Fail(SOCKERR_WOULD_BLOCK);
}

int CAsyncSocket::Send(const void* data, int length, int flags) {
    if (m_hSocket < 0) {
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
    if (m_bConnecting) {
        Fail(SOCKERR_NOT_CONNECTED);
        return SOCKET_ERROR;
    }
    const ssize_t sent = ::send(m_hSocket, data, static_cast<std::size_t>(length),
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
    return static_cast<int>(sent);
}

int CAsyncSocket::Receive(void* buffer, int size, int flags) {
    if (m_hSocket < 0) {
        Fail(SOCKERR_NOT_SOCKET);
        return SOCKET_ERROR;
    }
    if (size < 0 || (buffer == nullptr && size > 0)) {
        Fail(SOCKERR_INVALID);
        return SOCKET_ERROR;
    }
    // Like a send, a read during the connect would take its pending error.
    if (m_bConnecting) {
        Fail(SOCKERR_NOT_CONNECTED);
        return SOCKET_ERROR;
    }
    const ssize_t got =
        ::recv(m_hSocket, buffer, static_cast<std::size_t>(size), flags | MSG_DONTWAIT);
    const int err = got < 0 ? errno : 0;
    m_bReadArmed = true;
    if (got < 0) {
        Fail(SocketErrorFromErrno(err));
    }
    if (m_bConnected && ((got == 0 && size > 0) || (got < 0 && !WouldBlock(err)))) {
        QueueClose(SocketErrorFromErrno(err));
    }
    UpdateWatch();
    return got < 0 ? SOCKET_ERROR : static_cast<int>(got);
}

void CAsyncSocket::Close() {
    if (m_hSocket < 0) {
        return;
    }
    Loop().UnwatchDescriptor(m_hSocket);
    // Destroying the window drops its queued notifications and its timer.
    m_pWindow.reset();
    ::close(m_hSocket);
    m_hSocket = -1;
    m_bConnecting = false;
    m_bConnected = false;
    m_bReadArmed = true;
    m_bReadQueued = false;
    m_bCloseQueued = false;
    m_bWriteWanted = false;
}

void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnOutOfBandData(int) {}
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}

// Runs while the loop gathers events: it only queues notifications and
// changes what is watched.
void CAsyncSocket::OnDescriptorReady(short revents) {
    if (m_bConnecting) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) {
            FinishConnect();
        }
        return;
    }
    if (m_bConnected && !m_bCloseQueued) {
        if (m_bWriteWanted && (revents & (POLLOUT | POLLERR | POLLHUP))) {
            m_bWriteWanted = false;
            m_pWindow->Post(CSocketWindow::FD_WRITE, SOCKERR_NONE);
        }
        if (m_bReadArmed && !m_bReadQueued && (revents & (POLLIN | POLLERR | POLLHUP))) {
            QueueReadOrClose();
        }
    }
    UpdateWatch();
}

void CAsyncSocket::FinishConnect() {
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
        err = errno;
    }
    m_bConnecting = false;
    m_pWindow->StopConnectTimer();
    // Reads are watched once the connect notification has been delivered, so
    // that no read notification can overtake it.
    UpdateWatch();
    m_pWindow->Post(CSocketWindow::FD_CONNECT, SocketErrorFromErrno(err));
}

// Data still waiting go first; the peer's close or reset is told only when
// nothing is left to read, so no byte sent before it is lost.
void CAsyncSocket::QueueReadOrClose() {
    char probe;
    const ssize_t got = ::recv(m_hSocket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) {
        m_bReadQueued = true;
        m_bReadArmed = false;
        m_pWindow->Post(CSocketWindow::FD_READ, SOCKERR_NONE);
    } else if (got == 0) {
        QueueClose(SOCKERR_NONE);
    } else if (!WouldBlock(errno)) {
        QueueClose(SocketErrorFromErrno(errno));
    }
}

void CAsyncSocket::QueueClose(int error) {
    if (m_bCloseQueued) {
        return;
    }
    m_bCloseQueued = true;
    m_pWindow->Post(CSocketWindow::FD_CLOSE, error);
    UpdateWatch();
}

// Readability while reads are wanted, writability while a connect goes on or
// a sender waits; nothing else, so an idle connection costs no CPU.
void CAsyncSocket::UpdateWatch() {
    if (m_hSocket < 0) {
        return;
    }
    short events = 0;
    if (m_bConnecting) {
        events = POLLOUT;
    } else if (m_bConnected && !m_bCloseQueued) {
        if (m_bReadArmed && !m_bReadQueued) {
            events |= POLLIN;
        }
        if (m_bWriteWanted) {
            events |= POLLOUT;
        }
    }
    if (events != 0) {
        Loop().WatchDescriptor(m_hSocket, events, m_pWindow.get());
    } else {
        Loop().UnwatchDescriptor(m_hSocket);
    }
}

// Delivering the notification is the last thing done: the handler may close
// or destroy this object.
void CAsyncSocket::OnNotification(int event, int error) {
    switch (event) {
        case CSocketWindow::FD_CONNECT:
            if (error == SOCKERR_NONE) {
                m_bConnected = true;
                UpdateWatch();
            }
            OnConnect(error);
            return;
        case CSocketWindow::FD_READ:
            m_bReadQueued = false;
            OnReceive(error);
            return;
        case CSocketWindow::FD_WRITE:
            OnSend(error);
            return;
        case CSocketWindow::FD_CLOSE:
            OnClose(error);
            return;
        default:
            return;
    }
}

void CAsyncSocket::OnConnectTimeout() {
    if (!m_bConnecting) {
        return;
    }
    m_bConnecting = false;
    m_pWindow->StopConnectTimer();
    // Dissolve the pending connect so a late answer cannot complete it.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    (void)::connect(m_hSocket, &unspecified, sizeof unspecified);
    UpdateWatch();
    OnConnect(SOCKERR_TIMED_OUT);
}

bool CAsyncSocket::Fail(int error) {
    m_nLastError = error;
    return false;
}
