#include "routersim/Connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace routersim {

Connection::Connection(int fd, std::size_t number, const Scenario& scenario, ConfigStore& config,
                       StopSignal& stop)
    : m_scenario(scenario), m_config(config), m_stop(stop), m_console(scenario, config), m_fd(fd) {
    m_transcript.connection = number;
}

Connection::~Connection() {
    CloseSocket(false);
}

Transcript Connection::Run() {
    // Small pieces must leave as they are written, not coalesced.
    const int on = 1;
    (void)::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Open();
    if (m_scenario.neverReads) {
        WaitForClientToGo();
    } else {
        ReadLoop();
    }
    CloseSocket(false);
    m_transcript.lines = m_console.Lines();
    m_transcript.passwordLines = m_console.PasswordLines();
    m_transcript.truncated = m_transcript.truncated || m_console.Truncated();
    m_transcript.running = m_config.Running();
    m_transcript.saved = m_config.Saved();
    return std::move(m_transcript);
}

void Connection::Interrupt() {
    std::lock_guard lock(m_socketMutex);
    if (m_fd >= 0) {
        (void)::shutdown(m_fd, SHUT_RDWR);
    }
}

void Connection::Open() {
    for (const Injection& injection : m_scenario.injections) {
        if (injection.point == InjectPoint::AfterConnect) {
            m_pending += injection.bytes;
        }
    }
    if (m_scenario.drop.point == DropPoint::AfterConnect) {
        if (Flush()) {
            EndByRouter(m_scenario.drop.reset);
        } else {
            EndByFailure();
        }
        return;
    }
    if (m_scenario.endlessNegotiation) {
        if (Flush()) {
            SendForever("\xff\xfd\x18", std::chrono::milliseconds(0));
        }
        EndByFailure();
        return;
    }
    if (!m_scenario.silentAfterConnect) {
        m_pending += m_negotiator.Offer();
        m_pending += m_console.Opening();
    }
    if (!Flush()) {
        EndByFailure();
    }
}

void Connection::ReadLoop() {
    char buffer[512];
    while (!m_over) {
        const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            EndByFailure();  // 0: the client closed; below 0: it reset
            return;
        }
        for (ssize_t i = 0; i < count && !m_over; ++i) {
            if (!Take(static_cast<unsigned char>(buffer[i]))) {
                return;
            }
        }
        // Negotiation answers that no reply has taken along yet.
        if (!m_over && !Flush()) {
            EndByFailure();
        }
    }
}

bool Connection::Take(unsigned char byte) {
    RecordByte(m_transcript.raw, static_cast<char>(byte));
    ++m_received;
    if (m_scenario.drop.point == DropPoint::AfterBytes && m_received == m_scenario.drop.bytes) {
        EndByRouter(m_scenario.drop.reset);
        return false;
    }
    TelnetDecoder::Event event = m_decoder.Feed(byte);
    switch (event.kind) {
        case TelnetDecoder::Event::Kind::Negotiation:
            RecordCommand(std::move(event.name));
            if (!m_scenario.silentAfterConnect) {
                m_pending += m_negotiator.Receive(event.verb, event.option);
            }
            break;
        case TelnetDecoder::Event::Kind::Command:
            RecordCommand(std::move(event.name));
            break;
        case TelnetDecoder::Event::Kind::Data:
            TakeData(event.data);
            break;
        case TelnetDecoder::Event::Kind::None:
            break;
    }
    return !m_over;
}

void Connection::TakeData(char byte) {
    RecordByte(m_transcript.input, byte);
    Console::Reply reply = m_console.OnData(byte);
    if (m_scenario.silentAfterConnect) {
        reply.output.clear();
    }
    m_pending += reply.output;
    if (reply.endless) {
        const EndlessOutput& endless = m_scenario.endlessOutput;
        if (Flush() && m_stop.SleepFor(endless.delay)) {
            SendForever(endless.pause.count() > 0 ? "x" : std::string(4096, 'x') + "\r\n",
                        endless.pause);
        }
        EndByFailure();
        return;
    }
    if (!reply.later.empty()) {
        // The later text travels alone: the same pause before and after it.
        if (!Flush() || !m_stop.SleepFor(reply.laterDelay) || !SendPaced(reply.later) ||
            !m_stop.SleepFor(reply.laterDelay)) {
            EndByFailure();
            return;
        }
    }
    if (reply.end != Console::End::None) {
        // Whatever the console said before it ends the connection goes out first.
        if (Flush()) {
            EndByRouter(reply.end == Console::End::Reset);
        } else {
            EndByFailure();
        }
        return;
    }
    if (!reply.output.empty() && !Flush()) {
        EndByFailure();
    }
}

void Connection::WaitForClientToGo() {
    pollfd watch{m_fd, POLLRDHUP, 0};
    while (!m_stop.Raised()) {
        const int ready = ::poll(&watch, 1, 50);
        if (ready > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            break;
        }
    }
    EndByFailure();
}

void Connection::SendForever(const std::string& unit, std::chrono::milliseconds pause) {
    while (SendAll(unit.data(), unit.size())) {
        if (pause.count() > 0 && !m_stop.SleepFor(pause)) {
            return;
        }
        if (m_stop.Raised()) {
            return;
        }
    }
}

void Connection::RecordByte(std::string& record, char byte) {
    if (record.size() < kMaxRecordedBytes) {
        record += byte;
    } else {
        m_transcript.truncated = true;
    }
}

void Connection::RecordCommand(std::string name) {
    if (m_transcript.telnetCommands.size() < kMaxRecordedCommands) {
        m_transcript.telnetCommands.push_back(std::move(name));
    } else {
        m_transcript.truncated = true;
    }
}

bool Connection::Flush() {
    if (m_pending.empty()) {
        return true;
    }
    const std::string bytes = std::exchange(m_pending, std::string());
    return SendPaced(bytes);
}

bool Connection::SendPaced(const std::string& bytes) {
    const Pacing& pacing = m_scenario.pacing;
    if (pacing.replyDelay.count() > 0 && !m_stop.SleepFor(pacing.replyDelay)) {
        return false;
    }
    if (pacing.pieceSize == 0) {
        return SendAll(bytes.data(), bytes.size());
    }
    for (std::size_t offset = 0; offset < bytes.size(); offset += pacing.pieceSize) {
        if (offset > 0 && !m_stop.SleepFor(pacing.piecePause)) {
            return false;
        }
        const std::size_t length = std::min(pacing.pieceSize, bytes.size() - offset);
        if (!SendAll(bytes.data() + offset, length)) {
            return false;
        }
    }
    return true;
}

bool Connection::SendAll(const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(m_fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

void Connection::EndByRouter(bool reset) {
    m_over = true;
    m_transcript.closedByRouter = true;
    m_transcript.reset = reset;
    CloseSocket(reset);
}

void Connection::EndByFailure() {
    m_over = true;
    m_transcript.closedByRouter = m_stop.Raised();
}

void Connection::CloseSocket(bool reset) {
    std::lock_guard lock(m_socketMutex);
    if (m_fd < 0) {
        return;
    }
    if (reset) {
        const linger abort{1, 0};
        (void)::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
        // Send the FIN first, then take what the client still sent: closing
        // with unread input would reset the connection instead of closing it.
        (void)::shutdown(m_fd, SHUT_WR);
        char sink[4096];
        for (int i = 0; i < 16 && ::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
        }
    }
    (void)::close(m_fd);
    m_fd = -1;
}

}  // namespace routersim
