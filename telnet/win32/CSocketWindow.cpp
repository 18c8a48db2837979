#include "CSocketWindow.h"

#include "CAsyncSocket.h"
#include "CMessageLoop.h"

CSocketWindow::CSocketWindow(CAsyncSocket& socket, Winsock::Handle handle)
    : m_socket(socket), m_handle(handle), m_events(*this) {}

CSocketWindow::~CSocketWindow() {
    if (m_handle != Winsock::INVALID) {
        m_events.Select(m_handle, false);
        Winsock::Close(m_handle);
    }
}

bool CSocketWindow::SelectEvents() {
    return m_events.Select(m_handle, true);
}

bool CSocketWindow::Renew() {
    m_events.Select(m_handle, false);
    Winsock::Close(m_handle);
    m_events.Purge();
    m_bPeerClosed = false;
    m_nPeerCloseError = 0;
    m_nConnectError = 0;
    int error = 0;
    m_handle = Winsock::OpenStream(&error);
    return m_handle != Winsock::INVALID && SelectEvents();
}

void CSocketWindow::Post(int event, int error) {
    ::PostMessage(GetSafeHwnd(), WM_SOCKET_NOTIFY, static_cast<WPARAM>(event),
                  static_cast<LPARAM>(error));
}

bool CSocketWindow::StartConnectTimer(int milliseconds) {
    const UINT period = milliseconds > 0 ? static_cast<UINT>(milliseconds) : 1u;
    return ::SetTimer(GetSafeHwnd(), CONNECT_TIMER_ID, period) != 0;
}

void CSocketWindow::StopConnectTimer() {
    ::KillTimer(GetSafeHwnd(), CONNECT_TIMER_ID);
}

// The socket may close (destroying this window) or be destroyed inside the
// call it is given, so handing the message on is the last thing done here.
LRESULT CSocketWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SOCKET_NOTIFY) {
        m_socket.OnNotification(static_cast<int>(wParam), static_cast<int>(lParam));
    } else if (message == WM_TIMER && wParam == CONNECT_TIMER_ID) {
        m_socket.OnConnectTimeout();
    }
    return 0;
}

// Runs while the message loop waits: the socket only queues notifications.
void CSocketWindow::OnSocketEvent(int event, int error) {
    if (event == FD_CLOSE) {
        m_bPeerClosed = true;
        m_nPeerCloseError = error;
    } else if (event == FD_CONNECT) {
        m_nConnectError = error;
    }
    // The socket's own events come with its marker in place of a descriptor.
    m_socket.OnDescriptorReady(m_socket.m_hSocket, static_cast<short>(event));
}

void CSocketWindow::OnDescriptorReady(int fd, short revents) {
    m_socket.OnDescriptorReady(fd, revents);
}

void CSocketWindow::OnRecheck() {
    m_socket.UpdateWatch();
}
