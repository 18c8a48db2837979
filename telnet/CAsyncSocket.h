#pragma once

#include <memory>

#include "SocketErrors.h"

class CSocketWindow;

// Prepares the socket layer once, at program start: a peer that goes away
// while we write must not kill the process with SIGPIPE. Returns true.
bool AfxSocketInit();

// A non-blocking IPv4 TCP client socket whose events arrive as notifications
// on the thread's message loop: OnConnect when a connect has ended, OnReceive
// when a byte or the end of the stream can be read, OnSend when a send that
// would have blocked can be tried again, OnClose when the peer has closed or
// reset the connection. Each carries an error code from SocketErrors.h (0 for
// none).
//
// A read notification comes once, and again only after the next Receive, as
// long as unread data remain. The close notification comes only after every
// byte that arrived before it has been read. After Close (or destruction) no
// notification reaches the object, not even one already queued.
class CAsyncSocket {
public:
    static constexpr int SOCKET_ERROR = -1;
    // A connect without an answer fails with SOCKERR_TIMED_OUT after this.
    static constexpr int CONNECT_TIMEOUT_MS = 20000;

    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Opens a new socket, closing any open one first.
    bool Create();
    // True when connected at once; false otherwise, with GetLastError()
    // SOCKERR_WOULD_BLOCK when the connect goes on in the background and its
    // outcome will come as OnConnect. The address is dotted IPv4 text or a
    // host name, which is looked up (blocking).
    bool Connect(const char* address, int port);
    // The byte count, or SOCKET_ERROR with the reason in GetLastError().
    virtual int Send(const void* data, int length, int flags = 0);
    // The byte count, 0 at the end of the stream, or SOCKET_ERROR.
    virtual int Receive(void* buffer, int size, int flags = 0);
    void Close();

    int GetLastError() const { return m_nLastError; }
    bool IsOpen() const { return m_hSocket >= 0; }
    // For the connects started from now on.
    void SetConnectTimeout(int milliseconds) { m_nConnectTimeoutMs = milliseconds; }

protected:
    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnOutOfBandData(int error);
    virtual void OnAccept(int error);
    virtual void OnConnect(int error);
    virtual void OnClose(int error);

private:
    friend class CSocketWindow;

    // Called by the socket's hidden window.
    void OnDescriptorReady(short revents);
    void OnNotification(int event, int error);
    void OnConnectTimeout();

    bool BeginConnect(int connectResult, int connectErrno);
    void FinishConnect();
    void QueueReadOrClose();
    void QueueClose(int error);
    void UpdateWatch();
    bool Fail(int error);

    int m_hSocket = -1;
    std::unique_ptr<CSocketWindow> m_pWindow;
    int m_nLastError = SOCKERR_NONE;
    int m_nConnectTimeoutMs = CONNECT_TIMEOUT_MS;
    bool m_bConnecting = false;   // connect in progress: writability is watched
    bool m_bConnected = false;    // the connect notification has come without error
    bool m_bReadArmed = true;     // a read has been made since the last read notification
    bool m_bReadQueued = false;   // a read notification waits in the queue
    bool m_bCloseQueued = false;  // the close notification is queued or delivered
    bool m_bWriteWanted = false;  // a send would have blocked: tell when it can go on
};
