#include "routersim/Connection.h"

#include <algorithm>
#include <utility>

#include "routersim/Sockets.h"

namespace kestrel {

namespace routersim {

Connection::Connection(int fd, std::size_t number, const Scenario& scenario, ConfigStore& config,
                       StopSignal& stop)
    : m_scenario(scenario),
      m_config(config),
      m_stop(stop),
      m_console(scenario, config),
      m_negotiator(scenario.naiveNegotiation),
      m_fd(fd) {
    m_transcript.connection = number;
}

Connection::~Connection() {
    CloseSocket(false);
}

Transcript Connection::Run() {
    // Small pieces must leave as they are written, not coalesced.
    sockets::SetNoDelay(m_fd);
    Open();
    if (m_scenario.neverReads) {
        WaitForClientToGo();
    } else {
        ReadLoop();
    }
    CloseSocket(false);
    m_transcript.lines = m_console.Lines();
    m_transcript.passwordLines = m_console.PasswordLines();
    // Either limit counts: the one on the records kept here or the one the console reports for its
    // own.
    m_transcript.truncated = m_transcript.truncated || m_console.Truncated();
    // The store is shared, so these snapshots can include what other connections have set.
    m_transcript.running = m_config.Running();
    m_transcript.saved = m_config.Saved();
    // A member is not moved on return by itself. The move leaves m_transcript spent, so Run()
    // serves for one call.
    return std::move(m_transcript);
}

void Connection::Interrupt() {
    std::lock_guard lock(m_socketMutex);
    // CloseSocket() sets m_fd to -1 under the same mutex, so a descriptor number already closed,
    // and perhaps reused, is not touched here.
    if (m_fd >= 0) {
        sockets::Interrupt(m_fd);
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
        m_pending += m_console.Greeting();
        if (m_scenario.passwordDelay.count() > 0) {
            if (!Flush()) {
                EndByFailure();
                return;
            }
            if (!m_scenario.neverReads) {
                // The read loop writes it when its moment comes.
                m_requestDue = Clock::now() + m_scenario.passwordDelay;
                return;
            }
            if (!m_stop.SleepFor(m_scenario.passwordDelay)) {
                EndByFailure();
                return;
            }
        }
        m_pending += m_console.FirstRequest();
    }
    FinishOpening();
}

void Connection::FinishOpening() {
    const bool dropAfterOpening = m_scenario.drop.point == DropPoint::AfterOpening;
    if (dropAfterOpening && !m_scenario.drop.reset) {
        sockets::HoldOutputUntilClose(m_fd);
    }
    if (!Flush()) {
        EndByFailure();
    } else if (dropAfterOpening && m_scenario.drop.reset) {
        EndByRouter(true);
    } else if (dropAfterOpening) {
        sockets::ShutdownOutput(m_fd);
        m_outputEnded = true;
    }
    ArmTimedNotice();  // when no password is asked, the opening ends with the first prompt
}

// The console reads the lines typed ahead only once it has asked: they are
// the answer to its request.
void Connection::WriteFirstRequest() {
    m_requestDue.reset();
    m_pending += m_console.FirstRequest();
    FinishOpening();
    const std::string typed = std::exchange(m_heldInput, std::string());
    for (const char byte : typed) {
        if (m_over) {
            return;
        }
        Answer(byte);
    }
}

void Connection::ReadLoop() {
    char buffer[512];
    while (!m_over) {
        if (!AwaitInput()) {
            return;
        }
        const long count = sockets::Receive(m_fd, buffer, sizeof buffer);
        if (count <= 0) {
            EndByFailure();  // 0: the client closed; below 0: it reset
            return;
        }
        for (long i = 0; i < count && !m_over; ++i) {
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

bool Connection::AwaitInput() {
    for (std::optional<Clock::time_point> moment = NextMoment(); moment && !m_over;
         moment = NextMoment()) {
        const long long left =
            std::chrono::ceil<std::chrono::milliseconds>(*moment - Clock::now()).count();
        if (left <= 0) {
            if (m_requestDue) {
                WriteFirstRequest();
            } else {
                m_noticeDue.reset();
                if (!WriteTimedNotice(m_console.InputRequest())) {
                    EndByFailure();
                }
            }
        } else if (sockets::WaitForInput(m_fd, static_cast<int>(std::min(left, kPollSliceMs)))) {
            return true;
        } else if (m_stop.Raised()) {
            EndByFailure();
        }
    }
    return !m_over;
}

// The timed notice is armed only after the login, which follows the opening.
std::optional<Connection::Clock::time_point> Connection::NextMoment() const {
    return m_requestDue ? m_requestDue : m_noticeDue;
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
            RecordByte(m_transcript.input, event.data);
            if (!m_requestDue) {
                Answer(event.data);
            } else if (m_heldInput.size() < kMaxRecordedBytes) {
                m_heldInput += event.data;  // typed before the console asked
            }
            break;
        case TelnetDecoder::Event::Kind::None:
            break;
    }
    return !m_over;
}

void Connection::Answer(char byte) {
    if (m_noticeDue) {
        m_requestOnScreen = m_console.InputRequest();
    }
    Console::Reply reply = m_console.OnData(byte);
    if (m_outputEnded) {
        return;  // the router has hung up its side: it only listens
    }
    if (m_scenario.silentAfterConnect) {
        reply.output.clear();
    }
    if (!WriteBeginning(reply)) {
        EndByFailure();
        return;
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
        if (!Flush() || !Wait(reply.laterDelay, m_requestOnScreen) || !SendPaced(reply.later) ||
            !Wait(reply.laterDelay, m_console.InputRequest())) {
            EndByFailure();
            return;
        }
    }
    if (reply.end != Console::End::None) {
        // Whatever the console said before it ends the connection goes out
        // first, together with the close.
        if (reply.end == Console::End::Close) {
            sockets::HoldOutputUntilClose(m_fd);
        }
        if (Flush()) {
            EndByRouter(reply.end == Console::End::Reset);
        } else {
            EndByFailure();
        }
        return;
    }
    if (!reply.output.empty() && !Flush()) {
        EndByFailure();
        return;
    }
    ArmTimedNotice();
}

bool Connection::WriteBeginning(Console::Reply& reply) {
    if (reply.output.empty()) {
        return true;
    }
    if (reply.delay.count() > 0) {
        // What is pending (negotiation answers) goes first, the output later.
        if (!Flush() || !Wait(reply.delay, m_requestOnScreen)) {
            return false;
        }
    }
    if (reply.restDelay.count() > 0 && reply.echoed < reply.output.size()) {
        m_pending += reply.output.substr(0, reply.echoed);
        reply.output.erase(0, reply.echoed);
        return Flush() && Wait(reply.restDelay, m_requestOnScreen);
    }
    return true;
}

void Connection::WaitForClientToGo() {
    // The short wait lets the loop look at the stop signal again even if the client stays
    // connected.
    while (!m_stop.Raised() && !sockets::WaitForHangUp(m_fd, 50)) {
    }
    EndByFailure();
}

void Connection::SendForever(const std::string& unit, std::chrono::milliseconds pause) {
    while (SendAll(unit.data(), unit.size())) {
        if (pause.count() > 0 && !m_stop.SleepFor(pause)) {
            return;
        }
        // With a zero pause no sleep reports the stop, so it is checked here after each send.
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
    // Output after the router's end is discarded and counts as success, so the read loop keeps
    // running.
    if (m_outputEnded) {
        m_pending.clear();
    }
    if (m_pending.empty()) {
        return true;
    }
    // m_pending is emptied before the send, so a failure leaves nothing behind to be sent twice.
    const std::string bytes = std::exchange(m_pending, std::string());
    return SendPaced(bytes);
}

bool Connection::SendPaced(const std::string& bytes) {
    const Pacing& pacing = m_scenario.pacing;
    // The reply delay comes once per batch, not once per piece.
    if (pacing.replyDelay.count() > 0 && !m_stop.SleepFor(pacing.replyDelay)) {
        return false;
    }
    if (pacing.pieceSize == 0) {
        return SendAll(bytes.data(), bytes.size());
    }
    // With pieceSize 4, ten bytes leave as 4, 4 and 2, with piecePause before the second and the
    // third.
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
        // One send may take only part of the data; the loop moves on by what was taken.
        const long sent = sockets::Send(m_fd, data, length);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

void Connection::ArmTimedNotice() {
    if (!m_scenario.timedNotice.enabled || m_noticeArmed || !m_console.LoggedIn() ||
        m_scenario.silentAfterConnect || m_outputEnded || m_over) {
        return;
    }
    m_noticeArmed = true;
    m_noticeDue = Clock::now() + m_scenario.timedNotice.delay;
}

bool Connection::WriteTimedNotice(const std::string& request) {
    m_pending += m_scenario.timedNotice.text + "\r\n" + request;
    return Flush();
}

bool Connection::Wait(std::chrono::milliseconds duration, const std::string& request) {
    const Clock::time_point end = Clock::now() + duration;
    if (m_noticeDue && *m_noticeDue < end) {
        if (!SleepUntil(*m_noticeDue)) {
            return false;
        }
        m_noticeDue.reset();
        if (!WriteTimedNotice(request)) {
            return false;
        }
    }
    return SleepUntil(end);
}

bool Connection::SleepUntil(Clock::time_point moment) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - Clock::now());
    return m_stop.SleepFor(std::max(left, std::chrono::milliseconds(0)));
}

void Connection::EndByRouter(bool reset) {
    m_over = true;
    m_transcript.closedByRouter = true;
    m_transcript.reset = reset;
    CloseSocket(reset);
}

void Connection::EndByFailure() {
    m_over = true;
    // A stop, or a failure after the router ended its output, counts as the router's close. The
    // socket stays open until Run() closes it.
    m_transcript.closedByRouter = m_stop.Raised() || m_outputEnded;
}

void Connection::CloseSocket(bool reset) {
    std::lock_guard lock(m_socketMutex);
    // Closing again does nothing, so the first call decides between reset and normal close, and
    // the later ones from Run() and the destructor are harmless.
    if (m_fd < 0) {
        return;
    }
    sockets::Close(m_fd, reset);
    m_fd = -1;
}

}  // namespace routersim

}  // namespace kestrel
