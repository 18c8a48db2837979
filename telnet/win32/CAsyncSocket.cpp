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
    void OnRecheck() override { socket.UpdateWatch(); }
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
            socket.UpdateWatch();
            return;
        case CSocketWindow::FD_READ:
            socket.UpdateWatch();
            return;
        default:
            return;
    }
}

// The socket library's start-up: Winsock 2.2, once for the process.
bool AfxSocketInit() {
    return Winsock::Startup();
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
    if (!Winsock::Startup()) {
        return Fail(SOCKERR_NOT_SOCKET);
    }
    int error = SOCKERR_NONE;
    const Winsock::Handle handle = Winsock::OpenStream(&error);
    if (handle == Winsock::INVALID) {
        return Fail(error);
    }
    auto system = std::make_unique<System>(*this, handle);
    if (!system->events.IsValid() || !system->SelectEvents()) {
        return Fail(SOCKERR_NO_RESOURCES);
    }
    m_pSystem = std::move(system);
    m_nLastError = SOCKERR_NONE;
    return true;
}

// A socket that reports through WSAAsyncSelect is non-blocking, so a connect
// that reached the network ends with FD_CONNECT. After a lookup, Connect has
// already returned, so every failure is told that way.
bool CAsyncSocket::BeginConnect(Ipv4Address host, bool reportEveryFailure) {
    int error = SOCKERR_NONE;
    if (host.value == 0) {
        error = SOCKERR_ADDR_NOT_AVAIL;  // no router's address
    } else if (IsGroupAddress(host)) {
        error = SOCKERR_NET_UNREACHABLE;
    } else {
        error = Winsock::Connect(m_pSystem->handle, host.value, m_nPort);
    }
    if (error != SOCKERR_NONE && !WouldBlock(error)) {
        Window().StopConnectTimer();
        if (reportEveryFailure || IsNetworkConnectFailure(error)) {
            Window().Post(CSocketWindow::FD_CONNECT, error);
            return Fail(SOCKERR_WOULD_BLOCK);
        }
        return Fail(error);
    }
    m_bConnecting = true;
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
    if (m_bConnecting || m_pLookup) {
        Fail(SOCKERR_NOT_CONNECTED);
        return SOCKET_ERROR;
    }
    int error = SOCKERR_NONE;
    const int sent = Winsock::Send(m_pSystem->handle, data, length, flags, &error);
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
    if (!m_pSystem) {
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
    const int got = Winsock::Receive(m_pSystem->handle, buffer, size, flags, &error);
    // Winsock may give the end of the stream for a connection whose reset it
    // has reported: the reset is what is told, as on the other systems.
    if (got == 0 && size > 0 && m_pSystem->peerClosed) {
        error = m_pSystem->peerCloseError;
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
        m_pSystem->events.RequestRecheck();
    }
    return got < 0 ? SOCKET_ERROR : got;
}

void CAsyncSocket::Close() {
    if (!m_pSystem) {
        return;
    }
    AbandonLookup();
    // Destroying the system part closes the handle and drops every
    // notification queued for the socket, on the message loop and on the
    // native queue.
    m_pSystem.reset();
    m_bConnecting = false;
    m_bConnected = false;
    m_bReadArmed = true;
    m_bReadQueued = false;
    m_bCloseQueued = false;
    m_bWriteWanted = false;
}

// The lookup's end (the only handle the loop watches for this socket;
// Winsock's events come through System::OnSocketEvent).
void CAsyncSocket::OnHandleReady(const WatchedHandle& ready) {
    if (m_pLookup && ready.handle == m_pLookup->ReadyHandle()) {
        const CLookupOutcome outcome = m_pLookup->Outcome();
        if (outcome.Finished()) {
            FinishLookup(outcome);
        }
    }
}

void CAsyncSocket::FinishConnect() {
    int error = m_pSystem->connectError;
    // A reset (not a refusal) means the connect completed and the peer reset
    // the connection right after: the read that follows finds the end.
    if (error == SOCKERR_RESET) {
        error = SOCKERR_NONE;
    }
    m_bConnecting = false;
    Window().StopConnectTimer();
    Window().Post(CSocketWindow::FD_CONNECT, error);
}

void CAsyncSocket::QueueClose(int error) {
    if (m_bCloseQueued) {
        return;
    }
    m_bCloseQueued = true;
    Window().Post(CSocketWindow::FD_CLOSE, error);
}

// Looks whether a read notification is due (while the loop waits): on a
// connection whose connect notification has been delivered (so that none
// overtakes it), once per Receive, while data wait or the peer's close or
// reset is still to be read.
void CAsyncSocket::UpdateWatch() {
    if (!m_pSystem || !m_bConnected || m_bCloseQueued || !m_bReadArmed || m_bReadQueued) {
        return;
    }
    if (Winsock::Readable(m_pSystem->handle) > 0 || m_pSystem->peerClosed) {
        QueueRead();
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
