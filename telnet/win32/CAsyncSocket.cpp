// The asynchronous socket on Winsock 2. Winsock reports through the socket's
// hidden native window (WSAAsyncSelect), which the thread's native queue
// serves while the message loop waits; the notifications are then queued on
// the message loop like every other message. The behaviour is the same as on
// the other systems: a read notification once per Receive while data remain,
// the close only after the last byte before it has been read, nothing
// delivered after Close, the connect limit, and our own error codes.
#include "CAsyncSocket.h"

#include <cstring>

#include "CSocketWindow.h"
#include "Winsock.h"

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

bool ResolveAddress(const char* text, std::uint32_t* address) {
    if (text == nullptr) {
        return false;
    }
    if (Winsock::ParseAddress(text, address)) {
        return true;
    }
    return LooksLikeHostName(text) && Winsock::LookUp(text, address);
}

bool WouldBlock(int error) {
    return error == SOCKERR_WOULD_BLOCK;
}

}  // namespace

// The socket library's start-up: Winsock 2.2, once for the process.
bool AfxSocketInit() {
    return Winsock::Startup();
}

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() {
    Close();
}

bool CAsyncSocket::Create() {
    Close();
    if (!Winsock::Startup()) {
        return Fail(SOCKERR_NOT_SOCKET);
    }
    int error = SOCKERR_NONE;
    const Winsock::Handle handle = Winsock::OpenStream(&error);
    if (handle == Winsock::INVALID) {
        return Fail(error);
    }
    auto window = std::make_unique<CSocketWindow>(*this, handle);
    if (!window->IsValid() || !window->SelectEvents()) {
        return Fail(SOCKERR_NO_RESOURCES);
    }
    m_pWindow = std::move(window);
    // The handle itself lives in the window; this only marks the socket open.
    m_hSocket = 0;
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
    std::uint32_t host = 0;
    if (port < 1 || port > 65535 || !ResolveAddress(address, &host)) {
        return Fail(SOCKERR_INVALID);
    }
    // 0.0.0.0 is no router's address.
    if (host == 0) {
        return Fail(SOCKERR_ADDR_NOT_AVAIL);
    }
    const int result = Winsock::Connect(m_pWindow->Handle(), host, port);
    return BeginConnect(result, result);
}

// A socket that reports through WSAAsyncSelect is non-blocking, so a connect
// that reached the network always ends with FD_CONNECT.
bool CAsyncSocket::BeginConnect(int connectResult, int /*connectErrno*/) {
    if (connectResult != SOCKERR_NONE && connectResult != SOCKERR_WOULD_BLOCK) {
        return Fail(connectResult);
    }
    m_bConnecting = true;
    m_pWindow->StartConnectTimer(m_nConnectTimeoutMs);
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
    if (m_bConnecting) {
        Fail(SOCKERR_NOT_CONNECTED);
        return SOCKET_ERROR;
    }
    int error = SOCKERR_NONE;
    const int sent = Winsock::Send(m_pWindow->Handle(), data, length, flags, &error);
    if (sent < 0) {
        Fail(error);
        if (WouldBlock(error) && m_bConnected) {
            // Winsock reports FD_WRITE once the socket can take bytes again.
            m_bWriteWanted = true;
        }
        return SOCKET_ERROR;
    }
    return sent;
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
    if (m_bConnecting) {
        Fail(SOCKERR_NOT_CONNECTED);
        return SOCKET_ERROR;
    }
    int error = SOCKERR_NONE;
    const int got = Winsock::Receive(m_pWindow->Handle(), buffer, size, flags, &error);
    m_bReadArmed = true;
    if (got < 0) {
        Fail(error);
    }
    if (m_bConnected && ((got == 0 && size > 0) || (got < 0 && !WouldBlock(error)))) {
        QueueClose(error);
    }
    // A recv makes Winsock report FD_READ again while data remain; after the
    // peer's close it does not, so the socket looks again itself.
    if (m_bConnected && m_pWindow->PeerClosed()) {
        m_pWindow->RequestRecheck();
    }
    return got < 0 ? SOCKET_ERROR : got;
}

void CAsyncSocket::Close() {
    if (m_hSocket < 0) {
        return;
    }
    // Destroying the window closes the handle and drops every notification
    // queued for the socket, on the message loop and on the native queue.
    m_pWindow.reset();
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

// One Winsock event (its FD_ bit), while the message loop waits: it only
// queues notifications.
void CAsyncSocket::OnDescriptorReady(short revents) {
    switch (revents) {
        case CSocketWindow::FD_CONNECT:
            if (m_bConnecting) {
                FinishConnect();
            }
            return;
        case CSocketWindow::FD_WRITE:
            if (m_bConnected && !m_bCloseQueued && m_bWriteWanted) {
                m_bWriteWanted = false;
                m_pWindow->Post(CSocketWindow::FD_WRITE, SOCKERR_NONE);
            }
            return;
        case CSocketWindow::FD_READ:
        case CSocketWindow::FD_CLOSE:
            UpdateWatch();
            return;
        default:
            return;
    }
}

void CAsyncSocket::FinishConnect() {
    m_bConnecting = false;
    m_pWindow->StopConnectTimer();
    m_pWindow->Post(CSocketWindow::FD_CONNECT, m_pWindow->ConnectError());
}

// Data still waiting go first; the peer's close or reset is told only when
// nothing is left to read, so no byte sent before it is lost.
void CAsyncSocket::QueueReadOrClose() {
    if (Winsock::Readable(m_pWindow->Handle()) > 0) {
        m_bReadQueued = true;
        m_bReadArmed = false;
        m_pWindow->Post(CSocketWindow::FD_READ, SOCKERR_NONE);
    } else if (m_pWindow->PeerClosed()) {
        QueueClose(m_pWindow->PeerCloseError());
    }
}

void CAsyncSocket::QueueClose(int error) {
    if (m_bCloseQueued) {
        return;
    }
    m_bCloseQueued = true;
    m_pWindow->Post(CSocketWindow::FD_CLOSE, error);
}

// Looks whether a read or the close is to be told now: only on a connection
// whose connect notification has been delivered, so that no read
// notification overtakes it, and only once per Receive.
void CAsyncSocket::UpdateWatch() {
    if (m_hSocket < 0 || !m_bConnected || m_bCloseQueued) {
        return;
    }
    if (m_bReadArmed && !m_bReadQueued) {
        QueueReadOrClose();
    }
}

// Delivering the notification is the last thing done: the handler may close
// or destroy this object.
void CAsyncSocket::OnNotification(int event, int error) {
    switch (event) {
        case CSocketWindow::FD_CONNECT:
            if (error == SOCKERR_NONE) {
                m_bConnected = true;
                // Data or the close may have come while this was queued.
                m_pWindow->RequestRecheck();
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
    // Give the pending connect up so a late answer cannot complete it.
    if (!m_pWindow->Renew()) {
        m_nLastError = SOCKERR_NO_RESOURCES;
    }
    OnConnect(SOCKERR_TIMED_OUT);
}

bool CAsyncSocket::Fail(int error) {
    m_nLastError = error;
    return false;
}
