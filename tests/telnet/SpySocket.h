#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CTelnetSocket.h"

namespace kestrel {

// The real Telnet connection, watched from inside: it records every send the
// connection makes (bytes and boundaries, which the peer cannot see on the
// stream), the connect, write and close notifications, and whether a notification handler is
// running; on request it makes one read fail after consuming the bytes.
class SpySocket : public CTelnetSocket {
public:
    SpySocket() : m_pAlive(std::make_shared<bool>(true)) {}
    ~SpySocket() override { *m_pAlive = false; }

    int Send(const void* data, int length, int flags) override;
    int Receive(void* buffer, int size, int flags) override;

    bool InsideNotification() const { return m_nDepth > 0; }

    std::vector<std::string> sends;
    std::vector<int> connectErrors;
    std::vector<int> closeErrors;
    std::vector<int> sendErrors;
    bool failReceive = false;
    // Sends are recorded and taken as made, with no connection: for the
    // decoder's tests, which need no peer.
    bool pretendSends = false;

protected:
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

private:
    template <typename Handler>
    void Watched(Handler handler);

    std::shared_ptr<bool> m_pAlive;
    int m_nDepth = 0;
};

}  // namespace kestrel
