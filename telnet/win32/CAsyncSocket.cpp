// The asynchronous socket on Winsock 2. Winsock reports through the socket's
// hidden native window (WSAAsyncSelect), which the thread's native queue
// serves while the message loop waits; the notifications are then queued on
// the message loop like every other message. The behaviour is that of the
// other systems: the same address rules (AddressText.h), a host name looked
// up beside the loop, a read notification once per Receive while something
// can be read, the close queued by the Receive that meets the end or a
// reset, nothing delivered after Close, the connect limit, our own error
// codes.
#include "CAsyncSocket.h"

#include <cstdint>

#include "AddressText.h"
#include "CHostLookup.h"
#include "CMessageLoop.h"
#include "CSocketWindow.h"
#include "Winsock.h"

namespace {

bool WouldBlock(int error) {
    return error == SOCKERR_WOULD_BLOCK;
}

// Failures of a connect that the network (or a local firewall) gives at
// once; like a refusal they are told through the connect notification.
bool IsNetworkConnectFailure(int error) {
    switch (error) {
        case SOCKERR_REFUSED:
        case SOCKERR_NET_UNREACHABLE:
        case SOCKERR_HOST_UNREACHABLE:
        case SOCKERR_TIMED_OUT:
        case SOCKERR_ACCESS:
            return true;
        default:
            return false;
    }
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
    // The handle itself lives in the window; this marks the socket open and
    // names its events to the window.
    m_hSocket = 0;
    m_nLastError = SOCKERR_NONE;
    return true;
}

void CAsyncSocket::FinishLookup() {
    in_addr host{};
    const bool found = m_pLookup->Result(&host);
    AbandonLookup();
    if (!found) {
        m_pWindow->StopConnectTimer();
        m_pWindow->Post(CSocketWindow::FD_CONNECT, SOCKERR_HOST_NOT_FOUND);
        return;
    }
    BeginConnect(host, true);
}

// A socket that reports through WSAAsyncSelect is non-blocking, so a connect
// that reached the network ends with FD_CONNECT. After a lookup, Connect has
// already returned, so every failure is told that way.
bool CAsyncSocket::BeginConnect(in_addr host, bool reportEveryFailure) {
    int error = SOCKERR_NONE;
    if (host.s_addr == htonl(INADDR_ANY)) {
        error = SOCKERR_ADDR_NOT_AVAIL;  // no router's address
    } else if (IsGroupAddress(host)) {
        error = SOCKERR_NET_UNREACHABLE;
    } else {
        error = Winsock::Connect(m_pWindow->Handle(), host.s_addr, m_nPort);
    }
    if (error != SOCKERR_NONE && !WouldBlock(error)) {
        m_pWindow->StopConnectTimer();
        if (reportEveryFailure || IsNetworkConnectFailure(error)) {
            m_pWindow->Post(CSocketWindow::FD_CONNECT, error);
            return Fail(SOCKERR_WOULD_BLOCK);
        }
        return Fail(error);
    }
    m_bConnecting = true;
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
    if (m_bConnecting || m_pLookup) {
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
    m_nLastError = SOCKERR_NONE;
    return sent;
}

// The read itself tells whether the stream has ended or failed: then the
// close notification is queued, behind any read notification delivered
// before, so every byte that came ahead of the end has been read by then.
int CAsyncSocket::Receive(void* buffer, int size, int flags) {
    if (m_hSocket < 0) {
        Fail(SOCKERR_NOT_SOCKET);
        return SOCKET_ERROR;
    }
    if (size < 0 || (buffer == nullptr && size > 0)) {
        Fail(SOCKERR_INVALID);
        return SOCKET_ERROR;
    }
    if (m_bConnecting || m_pLookup) {
        Fail(SOCKERR_NOT_CONNECTED);
        return SOCKET_ERROR;
    }
    int error = SOCKERR_NONE;
    const int got = Winsock::Receive(m_pWindow->Handle(), buffer, size, flags, &error);
    // Winsock may give the end of the stream for a connection whose reset it
    // has reported: the reset is what is told, as on the other systems.
    if (got == 0 && size > 0 && m_pWindow->PeerClosed()) {
        error = m_pWindow->PeerCloseError();
    }
    m_bReadArmed = true;
    m_nLastError = error;
    if (m_bConnected && ((got == 0 && size > 0) || (got < 0 && !WouldBlock(error)))) {
        QueueClose(error);
    }
    // A recv makes Winsock report FD_READ again while data remain; the end
    // of the stream it reports once only, so the socket looks again itself,
    // once the native queue has run empty (as the other systems look when
    // the loop's queue has).
    if (m_bConnected && !m_bCloseQueued) {
        m_pWindow->RequestRecheck();
    }
    return got < 0 ? SOCKET_ERROR : got;
}

void CAsyncSocket::Close() {
    if (m_hSocket < 0) {
        return;
    }
    AbandonLookup();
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

// The lookup's end, or one Winsock event (its FD_ bit in revents), while the
// message loop waits: it only queues notifications.
void CAsyncSocket::OnDescriptorReady(int fd, short revents) {
    if (m_pLookup && fd == m_pLookup->ReadyDescriptor()) {
        if (m_pLookup->Finished()) {
            FinishLookup();
        }
        return;
    }
    if (fd != m_hSocket) {
        return;
    }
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
    int error = m_pWindow->ConnectError();
    // A reset (not a refusal) means the connect completed and the peer reset
    // the connection right after: the read that follows finds the end.
    if (error == SOCKERR_RESET) {
        error = SOCKERR_NONE;
    }
    m_bConnecting = false;
    m_pWindow->StopConnectTimer();
    m_pWindow->Post(CSocketWindow::FD_CONNECT, error);
}

void CAsyncSocket::QueueClose(int error) {
    if (m_bCloseQueued) {
        return;
    }
    m_bCloseQueued = true;
    m_pWindow->Post(CSocketWindow::FD_CLOSE, error);
}

// Looks whether a read notification is due (while the loop waits): on a
// connection whose connect notification has been delivered (so that none
// overtakes it), once per Receive, while data wait or the peer's close or
// reset is still to be read.
void CAsyncSocket::UpdateWatch() {
    if (m_hSocket < 0 || !m_bConnected || m_bCloseQueued || !m_bReadArmed || m_bReadQueued) {
        return;
    }
    if (Winsock::Readable(m_pWindow->Handle()) > 0 || m_pWindow->PeerClosed()) {
        QueueRead();
    }
}

// Delivering the notification is the last thing done: the handler may close
// or destroy this object.
void CAsyncSocket::OnNotification(int event, int error) {
    switch (event) {
        case CSocketWindow::FD_CONNECT:
            if (error == SOCKERR_NONE) {
                m_bConnected = true;
                // A console's echo and reply come as two segments; a delayed
                // acknowledgement of the first holds back the second.
                Winsock::AcknowledgeEverySegment(m_pWindow->Handle());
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

// Ends a lookup or a connect that has taken too long.
void CAsyncSocket::OnConnectTimeout() {
    m_pWindow->StopConnectTimer();
    if (m_pLookup) {
        AbandonLookup();
        OnConnect(SOCKERR_TIMED_OUT);
        return;
    }
    if (!m_bConnecting) {
        return;
    }
    m_bConnecting = false;
    // Give the pending connect up so a late answer cannot complete it.
    if (!m_pWindow->Renew()) {
        m_nLastError = SOCKERR_NO_RESOURCES;
    }
    OnConnect(SOCKERR_TIMED_OUT);
}
