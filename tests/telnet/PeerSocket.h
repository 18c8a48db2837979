#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace kestrel {

// One blocking TCP socket of the scripted peer, on the system's own socket
// calls (posix/ and win32/ each implement the calls below). It owns its
// handle and closes it when destroyed.
class PeerSocket {
public:
    PeerSocket() = default;
    ~PeerSocket() { Close(); }
    PeerSocket(PeerSocket&& other) noexcept : m_handle(std::exchange(other.m_handle, kNone)) {}
    PeerSocket& operator=(PeerSocket&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    // Bound and listening, or throws; port 0 picks a free port.
    static PeerSocket Listen(const std::string& address, int port, int backlog);
    // Connected to address:port, or closed when the connect fails.
    static PeerSocket Connect(const std::string& address, int port);

    bool IsOpen() const { return m_handle != kNone; }
    int LocalPort() const;
    bool WaitReadable(int timeoutMs) const;
    PeerSocket Accept() const;  // closed when the accept fails
    // The bytes read, 0 at the end of the stream, negative on an error.
    std::ptrdiff_t Receive(char* buffer, std::size_t size) const;
    void Send(const std::string& bytes) const;  // errors are ignored
    void Close();                               // orderly close (FIN)
    void Reset();                               // abortive close (RST)

private:
    static constexpr std::intptr_t kNone = -1;

    explicit PeerSocket(std::intptr_t handle) : m_handle(handle) {}

    std::intptr_t m_handle = kNone;
};

}  // namespace kestrel
