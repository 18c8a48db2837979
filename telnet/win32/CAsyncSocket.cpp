// The asynchronous socket's system part on Winsock 2. Winsock reports
// through the socket's hidden native window (WSAAsyncSelect), which the
// thread's native queue serves while the message loop waits; the
// notifications are then queued on the message loop like every other
// message. What is not Winsock's is shared with the other systems
// (CAsyncSocket.cpp): the address rules, the host lookup, the read
// notification once per Receive while something can be read, the close
// queued by the Receive that meets the end or a reset, nothing delivered
// after Close, the connect limit, our own error codes.
#include "CAsyncSocket.h"

#include "CSocketWindow.h"
#include "Winsock.h"

namespace kestrel {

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

// The Winsock handle and what Winsock has reported for it. Winsock reports
// to a native message-only window (WSAAsyncSelect), whose messages the
// thread's native queue delivers while the message loop waits; they are
// turned into the socket's notifications, which the hidden window posts on
// the message loop and hands to the socket when the loop dispatches them,
// so they take their turn among the program's other messages as on the
// other systems. Destroying this closes the handle; the loop then drops what
// is queued for the hidden window, the native window what is queued for it,
// the connect timer included.
struct CAsyncSocket::System final : private Winsock::IEventSink {
    System(CAsyncSocket& owner, Winsock::Handle socketHandle)
        : socket(owner), handle(socketHandle), window(owner), events(*this) {}
    ~System() override {
        if (handle != Winsock::INVALID) {
            events.Select(handle, false);
            Winsock::Close(handle);
        }
    }
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Winsock reports this socket from now on (and it is non-blocking).
    bool SelectEvents() { return events.Select(handle, true); }
    // Swaps the socket for a fresh, unconnected one: a connect that timed
    // out is given up, and nothing it would still report is delivered.
    bool Renew();

    CAsyncSocket& socket;
    Winsock::Handle handle;
    CSocketWindow window;
    Winsock::CEventWindow events;
    // The peer has closed or reset the connection (Winsock's FD_CLOSE); the
    // socket tells its owner once every byte before it has been read.
    bool peerClosed = false;
    int peerCloseError = SOCKERR_NONE;
    // The outcome Winsock gave the connect (FD_CONNECT).
    int connectError = SOCKERR_NONE;

private:
    void OnSocketEvent(int event, int error) override;
    void OnRecheck() override { QueueReadIfDue(); }
    void QueueReadIfDue();
};

bool CAsyncSocket::System::Renew() {
    events.Select(handle, false);
    Winsock::Close(handle);
    events.Purge();
    peerClosed = false;
    peerCloseError = SOCKERR_NONE;
    connectError = SOCKERR_NONE;
    int error = SOCKERR_NONE;
    handle = Winsock::OpenStream(&error);
    return handle != Winsock::INVALID && SelectEvents();
}

// One Winsock event (its FD_ bit, the same as the notification kinds), while
// the message loop waits: it only queues notifications.
void CAsyncSocket::System::OnSocketEvent(int event, int error) {
    switch (event) {
        case CSocketWindow::FD_CONNECT:
            connectError = error;
            if (socket.m_bConnecting) {
                socket.FinishConnect();
            }
            return;
        case CSocketWindow::FD_WRITE:
            if (socket.m_bConnected && !socket.m_bCloseQueued && socket.m_bWriteWanted) {
                socket.m_bWriteWanted = false;
                window.Post(CSocketWindow::FD_WRITE, SOCKERR_NONE);
            }
            return;
        case CSocketWindow::FD_CLOSE:
            peerClosed = true;
            peerCloseError = error;
            QueueReadIfDue();
            return;
        case CSocketWindow::FD_READ:
            QueueReadIfDue();
            return;
        default:
            return;
    }
}

// The socket library's start-up: Winsock 2.2, once for the process.
bool AfxSocketInit() {
    return Winsock::Startup();
}

void CAsyncSocket::SystemDeleter::operator()(System* system) const {
    delete system;
}

CSocketWindow& CAsyncSocket::Window() {
    return m_pSystem->window;
}

bool CAsyncSocket::OpenSystem() {
    if (!Winsock::Startup()) {
        return Fail(SOCKERR_NOT_SOCKET);
    }
    int error = SOCKERR_NONE;
    const Winsock::Handle handle = Winsock::OpenStream(&error);
    if (handle == Winsock::INVALID) {
        return Fail(error);
    }
    std::unique_ptr<System, SystemDeleter> system(new System(*this, handle));
    if (!system->events.IsValid() || !system->SelectEvents()) {
        return Fail(SOCKERR_NO_RESOURCES);
    }
    m_pSystem = std::move(system);
    return true;
}

// Destroying the system part closes the handle and drops every notification
// queued for the socket, on the message loop and on the native queue.
void CAsyncSocket::CloseSystem() {
    m_pSystem.reset();
}

// A socket that reports through WSAAsyncSelect is non-blocking, and Winsock
// tells the end of every connect it has taken on as FD_CONNECT, also of one
// that completed at once.
CAsyncSocket::ConnectStart CAsyncSocket::SystemConnect(Ipv4Address host) {
    const int error = Winsock::Connect(m_pSystem->handle, host.value, m_nPort);
    if (error == SOCKERR_NONE || WouldBlock(error)) {
        return {ConnectBegun::kUnderWay, SOCKERR_NONE, false};
    }
    return {ConnectBegun::kFailed, error, IsNetworkConnectFailure(error)};
}

int CAsyncSocket::SystemConnectError() const {
    return m_pSystem->connectError;
}

CAsyncSocket::Transfer CAsyncSocket::SystemSend(const void* data, int length, int flags) {
    int error = SOCKERR_NONE;
    const int sent = Winsock::Send(m_pSystem->handle, data, length, flags, &error);
    return {sent, error, sent < 0 && WouldBlock(error)};
}

CAsyncSocket::Transfer CAsyncSocket::SystemReceive(void* buffer, int size, int flags) {
    int error = SOCKERR_NONE;
    const int got = Winsock::Receive(m_pSystem->handle, buffer, size, flags, &error);
    // Winsock may give the end of the stream for a connection whose reset it
    // has reported: the reset is what is told, as on the other systems.
    if (got == 0 && size > 0 && m_pSystem->peerClosed) {
        error = m_pSystem->peerCloseError;
    }
    return {got, error, got < 0 && WouldBlock(error)};
}

// Winsock reports every change of the socket itself (OnSocketEvent), and
// FD_WRITE once a send that would have blocked can go on: the loop watches
// nothing for it.
void CAsyncSocket::UpdateWatch() {}

// A recv makes Winsock report FD_READ again while data remain; the end of
// the stream it reports once only, so the socket looks again itself, once
// the native queue has run empty (as the other systems look when the loop's
// queue has).
void CAsyncSocket::RearmRead() {
    if (m_bConnected && !m_bCloseQueued) {
        m_pSystem->events.RequestRecheck();
    }
}

// The loop watches no handle of the socket's own (only its lookup's).
void CAsyncSocket::OnSocketReady(const WatchedHandle&) {}

// Looks whether a read notification is due (while the loop waits): on a
// connection whose connect notification has been delivered (so that none
// overtakes it), once per Receive, while data wait or the peer's close or
// reset is still to be read.
void CAsyncSocket::System::QueueReadIfDue() {
    if (!socket.m_bConnected || socket.m_bCloseQueued || !socket.m_bReadArmed ||
        socket.m_bReadQueued) {
        return;
    }
    if (Winsock::Readable(handle) > 0 || peerClosed) {
        socket.QueueRead();
    }
}

// A console's echo and reply come as two segments; a delayed acknowledgement
// of the first holds back the second. Data or the close may have come while
// the connect notification was queued.
void CAsyncSocket::OnConnected() {
    Winsock::AcknowledgeEverySegment(m_pSystem->handle);
    m_pSystem->events.RequestRecheck();
}

// Gives the pending connect up so a late answer cannot complete it.
void CAsyncSocket::DissolvePendingConnect() {
    if (!m_pSystem->Renew()) {
        m_nLastError = SOCKERR_NO_RESOURCES;
    }
}

}  // namespace kestrel
