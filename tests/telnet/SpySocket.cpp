#include "SpySocket.h"

namespace kestrel {

int SpySocket::Send(const void* data, int length, int flags) {
    sends.emplace_back(static_cast<const char*>(data), length > 0 ? length : 0);
    if (pretendSends) {
        return length;
    }
    return CTelnetSocket::Send(data, length, flags);
}

int SpySocket::Receive(void* buffer, int size, int flags) {
    // The real read runs even when a failure is asked for, so its bytes are gone from the stream.
    const int count = CTelnetSocket::Receive(buffer, size, flags);
    return failReceive ? SOCKET_ERROR : count;
}

// The handler may delete this object; the flag tells whether it still exists.
template <typename Handler>
void SpySocket::Watched(Handler handler) {
    // This copy keeps the flag readable after the destructor has run.
    const std::shared_ptr<bool> alive = m_pAlive;
    ++m_nDepth;
    handler();
    if (*alive) {
        --m_nDepth;
    }
}

void SpySocket::OnReceive(int error) {
    Watched([&] { CTelnetSocket::OnReceive(error); });
}

void SpySocket::OnSend(int error) {
    sendErrors.push_back(error);
    Watched([&] { CTelnetSocket::OnSend(error); });
}

void SpySocket::OnConnect(int error) {
    connectErrors.push_back(error);
    Watched([&] { CTelnetSocket::OnConnect(error); });
}

void SpySocket::OnClose(int error) {
    closeErrors.push_back(error);
    Watched([&] { CTelnetSocket::OnClose(error); });
}

}  // namespace kestrel
