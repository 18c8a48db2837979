// What the socket does the same way on every system: reading the address
// typed, starting, ending and abandoning a host lookup, queueing a read,
// dispatching the notifications, the connect's time limit, and the
// notifications a class that does not override them ignores. The connect
// itself and the events are the system's own (posix/CAsyncSocket.cpp,
// win32/CAsyncSocket.cpp).
#include "CAsyncSocket.h"

#include "AddressText.h"
#include "CHostLookup.h"
#include "CMessageLoop.h"
#include "CSocketWindow.h"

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
