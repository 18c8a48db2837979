#pragma once

#include "CMessageTarget.h"
#include "IDescriptorWatcher.h"
#include "Winsock.h"

class CAsyncSocket;

// The hidden windows of one open socket on Windows. Winsock reports to a
// native message-only window (WSAAsyncSelect), whose messages the thread's
// native queue delivers while the message loop waits; this object turns them
// into the socket's notifications, which it posts to itself on the message
// loop and hands to the socket when the loop dispatches them. So the
// notifications take their turn among the program's other messages exactly
// as on the other systems. The socket destroys its windows when it closes;
// the loop then drops what is queued for this target, the native window
// what is queued for it, the connect timer included. The message loop also
// tells it when the socket's host-name lookup has ended.
class CSocketWindow : public CMessageTarget,
                      public IDescriptorWatcher,
                      private Winsock::IEventSink {
public:
    static constexpr UINT WM_SOCKET_NOTIFY = WM_USER + 0x200;  // wParam event, lParam error
    static constexpr UINT_PTR CONNECT_TIMER_ID = 1;

    // Notification kinds; the same bits as Winsock's FD_ events.
    static constexpr int FD_READ = 1;
    static constexpr int FD_WRITE = 2;
    static constexpr int FD_OOB = 4;
    static constexpr int FD_ACCEPT = 8;
    static constexpr int FD_CONNECT = 16;
    static constexpr int FD_CLOSE = 32;

    CSocketWindow(CAsyncSocket& socket, Winsock::Handle handle);
    ~CSocketWindow() override;

    Winsock::Handle Handle() const { return m_handle; }
    bool IsValid() const { return m_events.IsValid(); }

    // Winsock reports this socket from now on (and it is non-blocking).
    bool SelectEvents();
    // Swaps the socket for a fresh, unconnected one: a connect that timed
    // out is given up, and nothing it would still report is delivered.
    bool Renew();

    void Post(int event, int error);
    // Asks the socket to look again once the native queue has run empty.
    void RequestRecheck() { m_events.RequestRecheck(); }
    bool StartConnectTimer(int milliseconds);
    void StopConnectTimer();

    // The peer has closed or reset the connection (Winsock's FD_CLOSE); the
    // socket tells its owner once every byte before it has been read.
    bool PeerClosed() const { return m_bPeerClosed; }
    int PeerCloseError() const { return m_nPeerCloseError; }
    // The outcome Winsock gave the connect (FD_CONNECT).
    int ConnectError() const { return m_nConnectError; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDescriptorReady(int fd, short revents) override;

private:
    void OnSocketEvent(int event, int error) override;
    void OnRecheck() override;

    CAsyncSocket& m_socket;
    Winsock::Handle m_handle;
    Winsock::CEventWindow m_events;
    bool m_bPeerClosed = false;
    int m_nPeerCloseError = 0;
    int m_nConnectError = 0;
};
