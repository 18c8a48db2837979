#pragma once

#include <memory>

#include "CAsyncSocket.h"
#include "WindowMessages.h"

namespace kestrel {

class CMessageTarget;

// The socket of a connection that reports to an owner window: it starts the
// connect, wraps sending and receiving in result codes, and tells the owner
// with UM_SOCKET_FAILED (2, RC_SOCKET_ERROR) when a connect, read or write
// notification carries an error.
//
// One failure report per connection: the first failure the connection
// reports (here, or the Telnet connection's failure and close reports) is
// the last thing it reports. From then on it reads nothing, sends nothing
// and tells its owner nothing more, until it is started again.
class CNotifySocket : public CAsyncSocket {
public:
    CNotifySocket();
    ~CNotifySocket() override;

    // RC_OK when the connect has started (its outcome comes later),
    // RC_BAD_ADDRESS when the address cannot be connected to, otherwise
    // RC_CONNECT_FAILED.
    int ConnectTo(int port, const char* address, CMessageTarget* owner);
    // Forgets the owner, then closes the socket.
    void Disconnect();
    // One send of all the bytes: RC_OK, or RC_SOCKET_ERROR when it fails or
    // the connection has already failed (then nothing is sent).
    int SendRaw(const void* data, int length);
    // The byte count, 0 at the end of the stream, -1 on error.
    int ReceiveRaw(void* buffer, int size);

    // True once the connection has reported its one failure.
    bool HasFailed() const { return m_bFailed; }

    CMessageTarget* m_pOwnerWnd = nullptr;

protected:
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

    // Marks the connection failed. True only the first time: only then may
    // the failure be reported.
    bool MarkFailed();

    // Sends a message to a target and tells whether this object still
    // exists afterwards: the target's handler may have destroyed it.
    bool SendAndSurvive(CMessageTarget* target, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void ReportError(int error);

    bool m_bFailed = false;
    // Cleared by the destructor; a copy held across a send outlives us.
    std::shared_ptr<bool> m_pAlive;
};

}  // namespace kestrel
