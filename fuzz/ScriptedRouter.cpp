#include "ScriptedRouter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

constexpr unsigned char IAC = 255, WILL = 251, DO = 253;
constexpr const char* kPasswordPrompt = "Password:";

// The console's markers per charset: ASCII, Shift_JIS, EUC-JP.
constexpr const char* kErrorMarkers[] = {"Error:", "\x83\x47\x83\x89\x81\x5B\x3A",
                                         "\xA5\xA8\xA5\xE9\xA1\xBC\x3A"};
constexpr const char* kMoreMarkers[] = {"---more---", "---\x82\xC2\x82\xC3\x82\xAD---",
                                        "---\xA4\xC4\xA4\xC5\xA4\xAF---"};
constexpr std::int64_t kPauses[] = {0, 150, 900, 1100, 5000, 15500, 61000, 100000};

constexpr const char* kSettings[] = {"console info on",   "console info off", "httpd service on",
                                     "httpd service off", "upnp use on",      "upnp use off"};

bool IsSetting(const std::string& line) {
    return std::find(std::begin(kSettings), std::end(kSettings), line) != std::end(kSettings);
}

void Fail(const char* what) {
    std::fprintf(stderr, "scripted router: %s\n", what);
    std::abort();
}

}  // namespace

ScriptedRouter::ScriptedRouter() {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listenFd < 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 8) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("cannot listen on 127.0.0.1");
    }
    m_nPort = ntohs(address.sin_port);
}

ScriptedRouter::~ScriptedRouter() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    ::close(m_listenFd);
}

void ScriptedRouter::Begin(FuzzedDataProvider& script) {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_pScript = &script;
    m_bEchoes = !script.ConsumeBool();
    m_nCharset = script.ConsumeIntegralInRange<int>(0, 2);
    m_stage = Stage::LoginPassword;
    m_pagedRest.clear();
    m_bAdmin = false;
    m_nFailedLogins = 0;
    m_nTelnetState = 0;
    m_line.clear();
    m_bAfterCr = false;
    m_lines.clear();
    m_outputs.clear();
    m_written.clear();
    m_nSaveMark = kNoMark;
    m_bClientClosed = false;
    m_bAccepted = false;
}

bool ScriptedRouter::Act(std::int64_t nowMs) {
    m_nowMs = nowMs;
    Accept();
    if (m_fd < 0) {
        return false;
    }
    Read();
    bool wrote = false;
    if (m_fd >= 0) {
        WriteDue(nowMs, wrote);
    }
    return wrote;
}

std::int64_t ScriptedRouter::NextEventMs() const {
    if (m_fd < 0 || m_bHalfClosed || m_outputs.empty()) {
        return -1;
    }
    return m_outputs.front().dueMs;
}

bool ScriptedRouter::ClientClosed() {
    if (m_fd >= 0) {
        Read();
    }
    return m_fd < 0;
}

// Only the first connection of an execution is served; a client that
// connected twice would be a fault of its own, and is left unanswered.
void ScriptedRouter::Accept() {
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (m_bAccepted) {
        ::close(fd);
        return;
    }
    m_bAccepted = true;
    m_bHalfClosed = false;
    m_fd = fd;
    const int on = 1;
    (void)::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string offer = {static_cast<char>(IAC), static_cast<char>(WILL), 1,
                               static_cast<char>(IAC), static_cast<char>(WILL), 3};
    Answer(offer + "Router console\r\n" + kPasswordPrompt, "");
}

void ScriptedRouter::Read() {
    unsigned char buffer[4096];
    while (m_fd >= 0) {
        const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        if (count <= 0) {
            m_bClientClosed = true;
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        for (ssize_t i = 0; i < count; ++i) {
            TakeByte(buffer[i]);
        }
    }
}

// Telnet commands are stripped; lines end with CR (an LF or NUL after it
// belongs to the line ending); at a pager stop every byte is a key.
void ScriptedRouter::TakeByte(unsigned char byte) {
    if (m_nTelnetState == 1) {
        m_nTelnetState = byte == IAC ? 0 : byte >= WILL ? 2 : 0;
        if (byte != IAC) {
            return;
        }
    } else if (m_nTelnetState == 2) {
        m_nTelnetState = 0;
        return;
    } else if (byte == IAC) {
        m_nTelnetState = 1;
        return;
    }
    if (m_stage == Stage::Pager) {
        OnPagerKey();
        return;
    }
    // The client answers every pager marker with a space, also one that the
    // script printed without stopping: a key pressed at no pager stop is
    // dropped, as it would be at a real pager's, not made part of a line.
    if (byte == ' ' && m_line.empty()) {
        return;
    }
    if (m_bAfterCr && (byte == '\n' || byte == '\0')) {
        m_bAfterCr = false;
        return;
    }
    m_bAfterCr = byte == '\r';
    if (byte == '\r') {
        const std::string line = std::exchange(m_line, std::string());
        OnLine(line);
    } else if (m_line.size() < 1024) {
        m_line += static_cast<char>(byte);
    }
}

void ScriptedRouter::OnLine(const std::string& line) {
    if (m_lines.size() < kMaxLines) {
        m_lines.push_back(line);
    }
    if (line == "save" && m_stage == Stage::Command && m_nSaveMark == kNoMark) {
        m_nSaveMark = m_written.size();
    }
    std::string echo;
    const std::string reply = WellBehaved(line, echo);
    Answer(reply, echo);
}

void ScriptedRouter::OnPagerKey() {
    m_stage = m_stageAfterPager;
    Answer("\r\n" + std::exchange(m_pagedRest, std::string()), "");
}

std::string ScriptedRouter::WellBehaved(const std::string& line, std::string& echo) {
    echo.clear();
    switch (m_stage) {
        case Stage::LoginPassword:
            if (line == kLoginPassword) {
                m_stage = Stage::Command;
                return "\r\nWelcome\r\n" + Prompt();
            }
            ++m_nFailedLogins;
            return std::string("\r\nLogin incorrect\r\n") + kPasswordPrompt;
        case Stage::AdminPassword:
            m_stage = Stage::Command;
            if (line == kAdminPassword) {
                m_bAdmin = true;
                return "\r\n" + Prompt();
            }
            return "\r\n" + ErrorLine() + Prompt();
        case Stage::Command:
        case Stage::Pager:
            break;
    }
    echo = m_bEchoes ? line + "\r\n" : std::string();
    if (line.empty()) {
        return echo + Prompt();
    }
    if (line == "administrator" && !m_bAdmin) {
        m_stage = Stage::AdminPassword;
        return echo + kPasswordPrompt;
    }
    if (IsSetting(line) && m_bAdmin) {
        return echo + Prompt();
    }
    if (line == "save") {
        return echo + "Saved.\r\n" + Prompt();
    }
    return echo + ErrorLine() + Prompt();
}

// One action of the script for one event; without script the console
// behaves.
void ScriptedRouter::Answer(const std::string& wellBehaved, const std::string& echo) {
    FuzzedDataProvider& s = *m_pScript;
    const int action = s.remaining_bytes() > 0 ? s.ConsumeIntegralInRange<int>(0, 15) : 0;
    switch (action) {
        case 0:
            Schedule(0, Kind::Data, wellBehaved);
            break;
        case 1:
            Schedule(Pause(), Kind::Data, wellBehaved);
            break;
        case 2:  // the prompt printed again a little later
            Schedule(0, Kind::Data, wellBehaved);
            Schedule(Pause(), Kind::Data, Prompt());
            break;
        case 3:
            Schedule(0, Kind::Data, echo + ErrorLine() + Prompt());
            break;
        case 4:
            Schedule(0, Kind::Data, echo + kPasswordPrompt);
            break;
        case 5:  // silence
            break;
        case 6:
        case 7: {
            const std::size_t part = s.ConsumeIntegralInRange<std::size_t>(0, wellBehaved.size());
            Schedule(0, Kind::Data, wellBehaved.substr(0, part));
            Schedule(Pause(), action == 6 ? Kind::Close : Kind::Reset);
            break;
        }
        case 8:
            Schedule(0, Kind::Data, RawText());
            break;
        case 9: {  // a flood of negotiation requests, maybe ended by a reset
            const int count = s.ConsumeIntegralInRange<int>(1, 4000);
            const char option = static_cast<char>(s.ConsumeIntegral<std::uint8_t>());
            std::string flood;
            for (int i = 0; i < count; ++i) {
                flood += {static_cast<char>(IAC), static_cast<char>(DO), option};
            }
            Schedule(0, Kind::Data, flood);
            if (s.ConsumeBool()) {
                Schedule(0, Kind::Reset);
            }
            break;
        }
        case 10:  // endless slow output
            Schedule(0, Kind::Drip, {}, std::max<std::int64_t>(100, Pause()));
            break;
        case 11:  // endless fast output
            Schedule(0, Kind::Stream);
            break;
        case 12: {  // in pieces
            const std::size_t size = s.ConsumeIntegralInRange<std::size_t>(1, 16);
            const std::int64_t pause = s.ConsumeIntegralInRange<std::int64_t>(0, 1200);
            for (std::size_t at = 0, i = 0; at < wellBehaved.size(); at += size, ++i) {
                Schedule(static_cast<std::int64_t>(i) * pause, Kind::Data,
                         wellBehaved.substr(at, size));
            }
            break;
        }
        case 13:  // a pager stop before the answer
            m_pagedRest = wellBehaved.substr(std::min(echo.size(), wellBehaved.size()));
            m_stageAfterPager = m_stage;
            m_stage = Stage::Pager;
            Schedule(0, Kind::Data, echo + "first page\r\n" + MoreMarker());
            break;
        case 14:
        case 15:  // a complete answer, then the connection ends at once
            Schedule(0, Kind::Data, wellBehaved);
            Schedule(0, action == 14 ? Kind::Close : Kind::Reset);
            break;
        default:
            break;
    }
}

void ScriptedRouter::Schedule(std::int64_t afterMs, Kind kind, std::string bytes,
                              std::int64_t periodMs) {
    Output output{m_nowMs + afterMs, kind, std::move(bytes), periodMs};
    auto at =
        std::upper_bound(m_outputs.begin(), m_outputs.end(), output.dueMs,
                         [](std::int64_t due, const Output& queued) { return due < queued.dueMs; });
    m_outputs.insert(at, std::move(output));
}

void ScriptedRouter::WriteDue(std::int64_t nowMs, bool& wrote) {
    while (m_fd >= 0 && !m_bHalfClosed && !m_outputs.empty() && m_outputs.front().dueMs <= nowMs) {
        if (m_written.size() > kMaxWritten) {
            m_outputs.clear();  // enough: the client should have given up long ago
            return;
        }
        Output& output = m_outputs.front();
        std::size_t sent = 0;
        switch (output.kind) {
            case Kind::Data:
                if (!WriteBytes(output.bytes, sent)) {
                    return;
                }
                wrote = wrote || sent > 0;
                if (sent < output.bytes.size()) {
                    output.bytes.erase(0, sent);
                    return;  // the client's window is full
                }
                m_outputs.pop_front();
                break;
            case Kind::Close:
            case Kind::Reset:
                EndConnection(output.kind == Kind::Reset);
                return;
            case Kind::Drip: {
                if (!WriteBytes("x", sent) || sent == 0) {
                    return;
                }
                wrote = true;
                Output next = output;
                m_outputs.pop_front();
                m_nowMs = nowMs;
                Schedule(next.periodMs, Kind::Drip, {}, next.periodMs);
                break;
            }
            case Kind::Stream: {
                static const std::string kLines = [] {
                    std::string text;
                    while (text.size() < 16384) {
                        text += "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRS\r\n";
                    }
                    return text;
                }();
                if (!WriteBytes(kLines, sent)) {
                    return;
                }
                wrote = wrote || sent > 0;
                return;  // once per turn, so the client gets to read
            }
        }
    }
}

bool ScriptedRouter::WriteBytes(const std::string& bytes, std::size_t& sent) {
    sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (n <= 0) {
            m_bClientClosed = true;
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        m_written.append(bytes, sent, static_cast<std::size_t>(n));
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A reset ends the connection here and now; a close sends the end of the
// stream and goes on reading until the client closes its side.
void ScriptedRouter::EndConnection(bool reset) {
    m_outputs.clear();
    if (reset) {
        const linger abort{1, 0};
        (void)::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(m_fd);
        m_fd = -1;
        m_bClientClosed = true;  // nothing of the client's is left to see
        return;
    }
    (void)::shutdown(m_fd, SHUT_WR);
    m_bHalfClosed = true;
}

std::string ScriptedRouter::Prompt() const {
    return m_bAdmin ? "rt# " : "rt> ";
}

std::string ScriptedRouter::ErrorLine() const {
    return std::string(kErrorMarkers[m_nCharset]) + " bad command\r\n";
}

std::string ScriptedRouter::MoreMarker() const {
    return kMoreMarkers[m_nCharset];
}

// Anything, except that it can never spell a command's echo before the
// command was typed: a console cannot know what it will be sent, and text
// that looked like the echo of "save" would fool any client. No 'v', so no
// "save" and no "service".
std::string ScriptedRouter::RawText() {
    std::string text = m_pScript->ConsumeRandomLengthString(512);
    std::replace(text.begin(), text.end(), 'v', 'V');
    return text;
}

std::int64_t ScriptedRouter::Pause() {
    return kPauses[m_pScript->ConsumeIntegralInRange<std::size_t>(0, std::size(kPauses) - 1)];
}

// The bytes after the mark as the client decodes them (NUL dropped, IAC IAC
// one 255, other commands dropped).
std::string ScriptedRouter::TextAfterSave() const {
    std::string text;
    if (m_nSaveMark == kNoMark) {
        return text;
    }
    for (std::size_t i = m_nSaveMark; i < m_written.size();) {
        const auto b = static_cast<unsigned char>(m_written[i]);
        if (b == 0) {
            ++i;
        } else if (b != IAC) {
            text += static_cast<char>(b);
            ++i;
        } else if (i + 1 < m_written.size() &&
                   static_cast<unsigned char>(m_written[i + 1]) == IAC) {
            text += static_cast<char>(IAC);
            i += 2;
        } else if (i + 1 < m_written.size() &&
                   static_cast<unsigned char>(m_written[i + 1]) < WILL) {
            i += 2;
        } else {
            i += 3;
        }
    }
    return text;
}
