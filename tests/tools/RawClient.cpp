/*
 * Drives one TCP connection and passes everything received through a single buffer. The reading
 * calls look in that buffer first and let ReceiveSome add to it until they have what they want,
 * the deadline passes or the stream ends. Bytes that a call does not take stay for the next one.
 * ReceiveSome also records how the stream ended, and after that nothing more is received. Connect
 * has to succeed before sending or reading can do anything.
 */
#include "RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever". A deadline 20 ms in
// the past gives 0, which still lets poll pick up bytes that are already there.
std::chrono::milliseconds Remaining(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

RawClient::~RawClient() {
    Close();
}

// Takes only a numeric IPv4 address; a host name fails before a socket is made. If the connect
// itself fails, the descriptor stays in m_fd until Close or the destructor releases it.
bool RawClient::Connect(const std::string& address, int port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        return false;
    }
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

bool RawClient::Send(const std::string& bytes) {
    std::size_t offset = 0;
    // One send may take only part of the bytes: if 6 of 10 go out, the next round sends the 4 from
    // offset 6.
    while (offset < bytes.size()) {
        const ssize_t sent =
            ::send(m_fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        offset += static_cast<std::size_t>(sent);
    }
    return true;
}

std::string RawClient::Read(std::size_t count, std::chrono::milliseconds timeout) {
    // One deadline covers all the rounds, so a peer that trickles bytes cannot stretch the wait.
    const auto deadline = Clock::now() + timeout;
    while (m_buffer.size() < count && ReceiveSome(Remaining(deadline))) {
    }
    const std::size_t taken = std::min(count, m_buffer.size());
    std::string result = m_buffer.substr(0, taken);
    m_buffer.erase(0, taken);
    return result;
}

std::string RawClient::ReadUntil(const std::string& marker, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The whole buffer is searched each round, so a marker split over two receives is still found.
    while (m_buffer.find(marker) == std::string::npos && ReceiveSome(Remaining(deadline))) {
    }
    const std::size_t found = m_buffer.find(marker);
    // With "ab Password: x" and the marker "Password:", 3 + 9 = 12 bytes are taken and " x" stays.
    // Without the marker the buffer is emptied.
    const std::size_t taken = found == std::string::npos ? m_buffer.size() : found + marker.size();
    std::string result = m_buffer.substr(0, taken);
    m_buffer.erase(0, taken);
    return result;
}

RawClient::Ending RawClient::WaitForEnd(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (m_ending == Ending::Open && ReceiveSome(Remaining(deadline))) {
    }
    return m_ending;
}

void RawClient::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool RawClient::ReceiveSome(std::chrono::milliseconds timeout) {
    if (m_fd < 0 || m_ending != Ending::Open) {
        return false;
    }
    pollfd watch{m_fd, POLLIN, 0};
    // A timeout leaves m_ending at Open, so a later call can go on receiving.
    if (::poll(&watch, 1, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    char chunk[4096];
    const ssize_t count = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (count > 0) {
        m_buffer.append(chunk, static_cast<std::size_t>(count));
        return true;
    }
    if (count < 0 && errno == EINTR) {
        // An interrupted receive added nothing, but true makes the caller try again with the time
        // that remains.
        return true;
    }
    // Zero is the peer's orderly close; any other receive error counts as Reset.
    m_ending = count == 0 ? Ending::Closed : Ending::Reset;
    return false;
}

}  // namespace kestrel
