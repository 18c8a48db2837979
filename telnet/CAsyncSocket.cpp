// What the socket does the same way on every system: opening and closing,
// reading the address typed, starting, ending and abandoning a host lookup,
// the start and the end of a connect, the checks and the outcome of a send
// and a read, queueing a read and the close, dispatching the notifications,
// the connect's time limit, and the notifications a class that does not
// override them ignores. The system calls and how the system tells of the
// socket's events are its own (posix/CAsyncSocket.cpp,
// win32/CAsyncSocket.cpp).
#include "CAsyncSocket.h"

#include "AddressText.h"
#include "CHostLookup.h"
#include "CMessageLoop.h"
#include "CSocketWindow.h"

namespace kestrel {

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() {
    Close();
}

bool CAsyncSocket::Create() {
    Close();
    if (!OpenSystem()) {
        return false;
    }
    m_nLastError = SOCKERR_NONE;
    return true;
}

void CAsyncSocket::Close() {
    if (!m_pSystem) {
        return;
    }
    AbandonLookup();
    CloseSystem();
    m_bConnecting = false;
    m_bConnected = false;
    m_bReadArmed = true;
    m_bReadQueued = false;
    m_bCloseQueued = false;
    m_bWriteWanted = false;
    m_nReadsQueued = 0;
}

bool CAsyncSocket::Connect(const char* address, int port) {
    if (!m_pSystem) {
        return Fail(SOCKERR_NOT_SOCKET);
    }
    if (m_pLookup || m_bConnecting || m_bConnected) {
        return Fail(SOCKERR_IN_USE);
    }
    if (port < 1 || port > 65535) {
        return Fail(SOCKERR_INVALID);
    }
    m_nPort = port;
    Ipv4Address host{};
    switch (ClassifyAddressText(address, &host)) {
        case AddressForm::DottedQuad:
            if (IsGroupAddress(host)) {
                return Fail(SOCKERR_INVALID);
            }
            if (!Window().StartConnectTimer(m_nConnectTimeoutMs)) {
                return Fail(SOCKERR_NO_RESOURCES);
            }
            return BeginConnect(host, false);
        case AddressForm::HostName:
            return StartLookup(address);
        case AddressForm::OtherNumeric:
            return Fail(SOCKERR_ADDR_NOT_AVAIL);
        default:
            return Fail(SOCKERR_INVALID);
    }
}

// The time limit runs from here, so it covers the lookup and the connect.
bool CAsyncSocket::StartLookup(const char* hostName) {
    m_pLookup = CHostLookup::Start(hostName);
    if (!m_pLookup) {
        return Fail(SOCKERR_NO_RESOURCES);
    }
    if (!Window().StartConnectTimer(m_nConnectTimeoutMs)) {
        m_pLookup.reset();
        return Fail(SOCKERR_NO_RESOURCES);
    }
    CMessageLoop::Current().WatchHandle(m_pLookup->ReadyHandle(), WatchedHandle::kReadable,
                                        &Window());
    return Fail(SOCKERR_WOULD_BLOCK);
}

// Runs while the loop gathers events: the outcome goes on as the connect
// notification (for a failure) or as the connect's own events.
void CAsyncSocket::FinishLookup(const CLookupOutcome& outcome) {
    AbandonLookup();
    Ipv4Address host{};
    if (!outcome.Address(&host)) {
        Window().StopConnectTimer();
        Window().Post(CSocketWindow::FD_CONNECT, outcome.Error());
        return;
    }
    BeginConnect(host, true);
}

// Every connect that reached the network ends with a connect notification,
// also one that the system completes or refuses at once. After a lookup,
// Connect has already returned, so every failure is told that way.
bool CAsyncSocket::BeginConnect(Ipv4Address host, bool reportEveryFailure) {
    const ConnectStart start = StartConnect(host);
    if (start.state == ConnectBegun::kFailed) {
        Window().StopConnectTimer();
        if (reportEveryFailure || start.byNetwork) {
            Window().Post(CSocketWindow::FD_CONNECT, start.error);
            return Fail(SOCKERR_WOULD_BLOCK);
        }
        return Fail(start.error);
    }
    m_bConnecting = true;
    UpdateWatch();
    if (start.state == ConnectBegun::kAtOnce) {
        m_nLastError = SOCKERR_NONE;
        return true;
    }
    return Fail(SOCKERR_WOULD_BLOCK);
}

// Addresses that no router has are not tried: 0.0.0.0 (which Linux would
// take for the local host) and a group address.
CAsyncSocket::ConnectStart CAsyncSocket::StartConnect(Ipv4Address host) {
    if (host.value == 0) {
        return {ConnectBegun::kFailed, SOCKERR_ADDR_NOT_AVAIL, false};
    }
    if (IsGroupAddress(host)) {
        return {ConnectBegun::kFailed, SOCKERR_NET_UNREACHABLE, true};
    }
    return SystemConnect(host);
}

void CAsyncSocket::FinishConnect() {
    int error = SystemConnectError();
    // A reset (not a refusal) means the connect completed and the peer reset
    // the connection right after: the connect succeeded, and the read that
    // follows finds the end, which the close notification then tells.
    if (error == SOCKERR_RESET) {
        error = SOCKERR_NONE;
    }
    m_bConnecting = false;
    Window().StopConnectTimer();
    // Reads are watched once the connect notification has been delivered, so
    // that no read notification can overtake it.
    UpdateWatch();
    Window().Post(CSocketWindow::FD_CONNECT, error);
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
    OnSocketReady(ready);
}

// A send or a read while the connect is still under way would take the
// connect's pending error off the socket (a refusal would then look like a
// connect followed by the peer's close), so it fails here, unmade.
bool CAsyncSocket::CanTransfer(const void* buffer, int length) {
    if (!m_pSystem) {
        return Fail(SOCKERR_NOT_SOCKET);
    }
    if (length < 0 || (buffer == nullptr && length > 0)) {
        return Fail(SOCKERR_INVALID);
    }
    if (m_bConnecting || m_pLookup) {
        return Fail(SOCKERR_NOT_CONNECTED);
    }
    return true;
}

int CAsyncSocket::Send(const void* data, int length, int flags) {
    if (!CanTransfer(data, length)) {
        return SOCKET_ERROR;
    }
    const Transfer sent = SystemSend(data, length, flags);
    if (sent.count < 0) {
        Fail(sent.error);
        if (sent.wouldBlock && m_bConnected) {
            // Tell the sender once the socket can take bytes again.
            m_bWriteWanted = true;
            UpdateWatch();
        }
        return SOCKET_ERROR;
    }
    m_nLastError = SOCKERR_NONE;
    return sent.count;
}

// The read itself tells whether the stream has ended or failed: then the
// close notification is queued, behind any read notification delivered
// before, so every byte that came ahead of the end has been read by then.
// A read that filled the buffer queues the next read notification at once:
// the loop does not look at the socket between two buffers of what has
// arrived.
int CAsyncSocket::Receive(void* buffer, int size, int flags) {
    if (!CanTransfer(buffer, size)) {
        return SOCKET_ERROR;
    }
    const Transfer got = SystemReceive(buffer, size, flags);
    m_bReadArmed = true;
    m_nLastError = got.error;
    const bool ended = got.count == 0 && size > 0;
    if (m_bConnected && (ended || (got.count < 0 && !got.wouldBlock))) {
        QueueClose(m_nLastError);
    }
    const bool full = size > 0 && got.count == size;
    if (full && m_bConnected && !m_bCloseQueued && !m_bReadQueued &&
        m_nReadsQueued < READS_QUEUED_AT_MOST) {
        ++m_nReadsQueued;
        QueueRead();
    } else {
        m_nReadsQueued = 0;
        RearmRead();
    }
    return got.count < 0 ? SOCKET_ERROR : got.count;
}

void CAsyncSocket::AbandonLookup() {
    if (m_pLookup) {
        CMessageLoop::Current().UnwatchHandle(m_pLookup->ReadyHandle());
        m_pLookup.reset();
    }
}

// Something can be read: data, the end of the stream or a reset. The read
// that follows finds out which; until it is made, readability is not
// watched, so one read notification stands for whatever is waiting.
void CAsyncSocket::QueueRead() {
    m_bReadQueued = true;
    m_bReadArmed = false;
    Window().Post(CSocketWindow::FD_READ, SOCKERR_NONE);
}

void CAsyncSocket::QueueClose(int error) {
    if (m_bCloseQueued) {
        return;
    }
    m_bCloseQueued = true;
    Window().Post(CSocketWindow::FD_CLOSE, error);
    UpdateWatch();
}

bool CAsyncSocket::Fail(int error) {
    m_nLastError = error;
    return false;
}

// Delivering the notification is the last thing done: the handler may close
// or destroy this object.
void CAsyncSocket::OnNotification(int event, int error) {
    switch (event) {
        case CSocketWindow::FD_CONNECT:
            if (error == SOCKERR_NONE) {
                m_bConnected = true;
                OnConnected();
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
    Window().StopConnectTimer();
    if (m_pLookup) {
        AbandonLookup();
        OnConnect(SOCKERR_TIMED_OUT);
        return;
    }
    if (!m_bConnecting) {
        return;
    }
    m_bConnecting = false;
    DissolvePendingConnect();
    OnConnect(SOCKERR_TIMED_OUT);
}

void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}

}  // namespace kestrel
