#pragma once

#include <chrono>
#include <string>

namespace kestrel {

// A bare TCP client for driving the simulator byte by byte: it sends exactly
// what it is given, answers no Telnet negotiation and hides nothing it reads.
// Every wait is bounded, so a silent peer fails a test instead of hanging it.
class RawClient {
public:
    enum class Ending { Open, Closed, Reset };

    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connect(const std::string& address, int port);
    bool Send(const std::string& bytes);
    // Reads until `count` bytes have come, the peer ends the connection or
    // the timeout passes; returns what came.
    std::string Read(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads until `marker` has come; returns everything read up to and
    // including it (or all that came before the timeout).
    std::string ReadUntil(const std::string& marker,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for the peer to end the connection; bytes that come meanwhile are
    // kept in Unread(). Open means the timeout passed first.
    Ending WaitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    const std::string& Unread() const { return m_buffer; }
    void Close();

private:
    // Receives once, waiting at most `timeout`; false at the end of the stream
    // or on timeout.
    bool ReceiveSome(std::chrono::milliseconds timeout);

    int m_fd = -1;
    std::string m_buffer;  // received, not yet handed out
    Ending m_ending = Ending::Open;
};

}  // namespace kestrel
