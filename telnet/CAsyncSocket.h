#pragma once

#include <memory>

#include "Ipv4Address.h"
#include "SocketErrors.h"
#include "WatchedHandle.h"

namespace kestrel {

class CHostLookup;
class CLookupOutcome;
class CProxyChild;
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
// long as unread data remain (or the end of the stream or a reset is still to
// be read). A Receive that fills its buffer has most likely left more behind:
// it queues the next read notification itself, at once, without the system
// being asked, so what has arrived is read buffer by buffer, each read in a
// notification of its own, with the handler's owner getting its turn between
// them; that notification may then find nothing to read (would block). The
// close notification comes only after every byte that arrived before it has
// been read: a Receive that meets the end of the stream or a reset queues
// it. After Close (or destruction) no notification reaches the object, not
// even one already queued.
class CAsyncSocket {
public:
    static constexpr int SOCKET_ERROR = -1;
    // A connect without an outcome fails with SOCKERR_TIMED_OUT after this
    // (or after what SetConnectTimeout gave); for a host name the lookup
    // counts towards it. A program that looked the name up itself gives the
    // connect what remains.
    static constexpr int CONNECT_TIMEOUT_MS = 20000;
    // Read notifications queued in a row by full reads; then the system is
    // asked again, so a peer that writes without end cannot keep the loop
    // from its timers and the window system.
    static constexpr int READS_QUEUED_AT_MOST = 512;

    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Opens a new socket, closing any open one first.
    bool Create();
    // True when connected at once; false otherwise, with GetLastError()
    // SOCKERR_WOULD_BLOCK when the connect goes on in the background and its
    // outcome will come as OnConnect. The address is four decimal numbers
    // joined by dots or a host name (see AddressText.h); a host name is
    // looked up beside the loop, and a lookup that finds nothing comes as
    // OnConnect(SOCKERR_HOST_NOT_FOUND). A connect the network refuses at
    // once (refused, unreachable, timed out, forbidden by a firewall) also
    // comes as OnConnect with its error; only an address that cannot be
    // connected to at all (SOCKERR_ADDR_NOT_AVAIL: 0.0.0.0, another numeric
    // form) or text that is no address (SOCKERR_INVALID) fails here.
    bool Connect(const char* address, int port);
    // The byte count, or SOCKET_ERROR with the reason in GetLastError().
    virtual int Send(const void* data, int length, int flags = 0);
    // The byte count, 0 at the end of the stream, or SOCKET_ERROR.
    virtual int Receive(void* buffer, int size, int flags = 0);
    void Close();

    int GetLastError() const { return m_nLastError; }
    bool IsOpen() const { return m_pSystem != nullptr; }
    // True once a Receive has met the end of the stream or a failure of the
    // connection: the close notification is on its way (or delivered).
    bool IsCloseDue() const { return m_bCloseQueued; }
    // For the connects started from now on.
    void SetConnectTimeout(int milliseconds) { m_nConnectTimeoutMs = milliseconds; }

protected:
    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnConnect(int error);
    virtual void OnClose(int error);

private:
    friend class CSocketWindow;
    // The system's own part of an open socket: its handle, its hidden window
    // and how it learns of the socket's events. Each system defines it in
    // its own folder (posix/CAsyncSocket.cpp, win32/CAsyncSocket.cpp), with
    // the system's part of the calls below, and so destroys it too.
    struct System;
    struct SystemDeleter {
        void operator()(System* system) const;
    };

    // How the system's connect call began: connected at once, under way (the
    // system tells its end later), or failed.
    enum class ConnectBegun { kAtOnce, kUnderWay, kFailed };
    struct ConnectStart {
        ConnectBegun state;
        int error;       // of a failure
        bool byNetwork;  // the network (or a local firewall) gave the failure
    };
    // What the system's send or read call gave.
    struct Transfer {
        int count;        // the byte count; negative when the call failed
        int error;        // SOCKERR_NONE unless it failed
        bool wouldBlock;  // it failed only because it would have blocked
    };

    // Called by the socket's hidden window: a handle the socket asked the
    // loop to watch is ready, a queued notification is dispatched, the
    // connect's time is up.
    void OnHandleReady(const WatchedHandle& ready);
    void OnNotification(int event, int error);
    void OnConnectTimeout();

    bool StartLookup(const char* hostName);
    void FinishLookup(const CLookupOutcome& outcome);
    void AbandonLookup();
    // The connect to an address; reportEveryFailure tells every failure
    // through the connect notification (Connect has already returned).
    bool BeginConnect(Ipv4Address host, bool reportEveryFailure);
    ConnectStart StartConnect(Ipv4Address host);
    // The connect has ended: its outcome goes on as the connect notification.
    void FinishConnect();
    // Whether a send or a read can be made now; false with the error set.
    bool CanTransfer(const void* buffer, int length);
    void QueueRead();
    void QueueClose(int error);
    bool Fail(int error);

    // The system's part. The hidden window of the open socket.
    CSocketWindow& Window();
    // Makes the system's socket (m_pSystem), or fails with the error set.
    bool OpenSystem();
    // Ends the system's socket; nothing it reported is delivered afterwards.
    void CloseSystem();
    ConnectStart SystemConnect(Ipv4Address host);
    // POSIX: the connect through the program's proxy command, and its end.
    ConnectStart ConnectThroughProxy(Ipv4Address host);
    static void EndProxy(CProxyChild& proxy);
    // The connect's outcome, once the system has told that it ended.
    int SystemConnectError() const;
    Transfer SystemSend(const void* data, int length, int flags);
    Transfer SystemReceive(void* buffer, int size, int flags);
    // Looks again at what the socket waits for, after a change of its state.
    void UpdateWatch();
    // After a read: the next read notification is told when something can
    // be read again.
    void RearmRead();
    // A handle of the socket's own that the loop watches is ready.
    void OnSocketReady(const WatchedHandle& ready);
    // A connect that succeeded, and giving a pending connect up when its
    // time is over.
    void OnConnected();
    void DissolvePendingConnect();

    std::unique_ptr<System, SystemDeleter> m_pSystem;  // null while the socket is closed
    std::unique_ptr<CHostLookup> m_pLookup;            // a host name being looked up
    int m_nLastError = SOCKERR_NONE;
    int m_nConnectTimeoutMs = CONNECT_TIMEOUT_MS;
    int m_nPort = 0;              // of the connect under way
    bool m_bConnecting = false;   // connect in progress: writability is watched
    bool m_bConnected = false;    // the connect notification has come without error
    bool m_bReadArmed = true;     // a read has been made since the last read notification
    bool m_bReadQueued = false;   // a read notification waits in the queue
    bool m_bCloseQueued = false;  // the close notification is queued or delivered
    bool m_bWriteWanted = false;  // a send would have blocked: tell when it can go on
    int m_nReadsQueued = 0;       // read notifications queued in a row by full reads
};

}  // namespace kestrel
