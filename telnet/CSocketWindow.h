#pragma once

#include "CMessageTarget.h"
#include "IHandleWatcher.h"

namespace kestrel {

class CAsyncSocket;

// The hidden message target of one open socket. The message loop tells it
// when a handle the socket watches (its descriptor on POSIX, that of its
// host-name lookup everywhere) is ready; it hands that to its socket, which
// queues its notifications here, and delivers them to the socket when the
// loop dispatches them. The socket destroys its window when it closes, and the
// loop then drops whatever is still queued for it, its timer included.
class CSocketWindow : public CMessageTarget, public IHandleWatcher {
public:
    static constexpr UINT WM_SOCKET_NOTIFY = WM_USER + 0x200;  // wParam event, lParam error
    static constexpr UINT_PTR CONNECT_TIMER_ID = 1;

    // Notification kinds; the same bits as Winsock's FD_ events, which the
    // Windows socket takes as they come.
    static constexpr int FD_READ = 1;
    static constexpr int FD_WRITE = 2;
    static constexpr int FD_CONNECT = 16;
    static constexpr int FD_CLOSE = 32;

    explicit CSocketWindow(CAsyncSocket& socket) : m_socket(socket) {}

    void Post(int event, int error);
    bool StartConnectTimer(int milliseconds);
    void StopConnectTimer();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnHandleReady(const WatchedHandle& ready) override;

private:
    CAsyncSocket& m_socket;
};

}  // namespace kestrel
