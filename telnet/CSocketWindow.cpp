#include "CSocketWindow.h"

#include "CAsyncSocket.h"
#include "CMessageLoop.h"

namespace kestrel {

void CSocketWindow::Post(int event, int error) {
    kestrel::PostMessage(GetSafeHwnd(), WM_SOCKET_NOTIFY, static_cast<WPARAM>(event),
                  static_cast<LPARAM>(error));
}

bool CSocketWindow::StartConnectTimer(int milliseconds) {
    const UINT period = milliseconds > 0 ? static_cast<UINT>(milliseconds) : 1u;
    return kestrel::SetTimer(GetSafeHwnd(), CONNECT_TIMER_ID, period) != 0;
}

void CSocketWindow::StopConnectTimer() {
    kestrel::KillTimer(GetSafeHwnd(), CONNECT_TIMER_ID);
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

void CSocketWindow::OnHandleReady(const WatchedHandle& ready) {
    m_socket.OnHandleReady(ready);
}

}  // namespace kestrel
