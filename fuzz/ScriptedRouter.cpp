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
#include <cstring>
#include <iterator>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

namespace kestrel {

namespace {

constexpr unsigned char IAC = 255, WILL = 251, DO = 253, SB = 250, SE = 240;
constexpr const char* kPasswordPrompt = "Password:";

// The console's markers per charset: ASCII, Shift_JIS, EUC-JP.
constexpr const char* kErrorMarkers[] = {"Error:", "\x83\x47\x83\x89\x81\x5B\x3A",
                                         "\xA5\xA8\xA5\xE9\xA1\xBC\x3A"};
constexpr const char* kMoreMarkers[] = {"---more---", "---\x82\xC2\x82\xC3\x82\xAD---",
                                        "---\xA4\xC4\xA4\xC5\xA4\xAF---"};
constexpr std::int64_t kPauses[] = {0, 150, 900, 1100, 5000, 15500, 61000, 100000};

constexpr const char* kNotices[] = {"[INFO] LAN port 1 link up", "[INFO] LAN port 1 link down",
                                    "%CONFIG: running configuration changed, please save",
                                    "[NOTICE] NTP: clock synchronised",
                                    "[INFO] console login from 192.0.2.7"};

// The client's limits as a well-behaved console keeps within them: the
// first text of a reply (or page) within 1 s of the line in the user
// phase and within 15 s in the others, no silence of 1 s inside a reply,
// a whole command with its pages within 60 s. A tick's margin is left off.
constexpr std::int64_t kUserFirstTextMs = 900;
constexpr std::int64_t kFirstTextMs = 14000;
constexpr std::int64_t kSilenceMs = 900;
constexpr std::int64_t kCommandMs = 59000;

// Echo forms, chosen per console.
constexpr int kEchoNone = 0, kEchoRedraw = 5, kEchoForms = 7;

// The forms an answer can take, one bit each of a script byte.
constexpr unsigned kLate = 1, kPieces = 2, kPaged = 4, kNotice = 8, kSubnegotiation = 16,
                   kReprint = 32, kSlow = 64, kPasswordText = 128;

// Pauses of over a second before the greeting's last line, where the
// client keeps waiting because the text so far ends with a line end.
constexpr std::int64_t kSlowPauses[] = {1100, 1500, 3000, 9000};

// "Password:" as text in a banner or a welcome: followed by more than
// spaces, so that no console waits there.
constexpr const char* kPasswordTexts[] = {
    "Password: is printed on the label\r\n", "Note: the default Password: is on the label\r\n",
    "Password:\x1b[0m expires in 30 days\r\n", "Password:\r\n"};

constexpr const char* kContentNames[] = {
    "accept",       "error",          "password prompt", "user prompt",
    "silence",      "part+close",     "part+reset",      "raw",
    "flood",        "drip",           "stream",          "accept+close",
    "accept+reset", "error on a page"};

constexpr const char* kSettings[] = {"console info on",
                                     "console info off",
                                     "httpd service on",
                                     "httpd service off",
                                     "upnp use on",
                                     "upnp use off",
                                     "save"};

bool IsSetting(const std::string& line) {
    return std::find(std::begin(kSettings), std::end(kSettings), line) != std::end(kSettings);
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Text as a terminal shows it: complete control sequences (ESC [, bytes
// 0x20-0x3F, one final byte 0x40-0x7E) taken out.
std::string Visible(std::string_view text) {
    std::string visible;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && text[j] >= 0x20 && text[j] <= 0x3F) {
                ++j;
            }
            if (j < text.size() && text[j] >= 0x40 && text[j] <= 0x7E) {
                i = j;
                continue;
            }
        }
        visible += text[i];
    }
    return visible;
}

// The console waits at "Password:": nothing visible but spaces and tabs
// follows its last occurrence.
bool AsksAtEnd(std::string_view text) {
    const std::size_t at = text.rfind(kPasswordPrompt);
    return at != std::string_view::npos &&
           Visible(text.substr(at + std::strlen(kPasswordPrompt))).find_first_not_of(" \t") ==
               std::string::npos;
}

// The text ends with a line end and nothing visible after it.
bool EndsLine(std::string_view text) {
    const std::size_t at = text.find_last_of("\r\n");
    return at != std::string_view::npos && Visible(text.substr(at + 1)).empty();
}

std::string ConsoleText(std::string_view bytes) {
    TelnetTextDecoder decoder;
    std::string text;
    decoder.Feed(bytes, text);
    return text;
}

// Whether the console text ends with a prompt's last characters: a client
// may take it for a whole answer at once.
bool EndsLikePrompt(std::string_view bytes) {
    const std::string visible = Visible(ConsoleText(bytes));
    return EndsWith(visible, "> ") || EndsWith(visible, "# ");
}

void Fail(const char* what) {
    std::fprintf(stderr, "scripted router: %s\n", what);
    std::abort();
}

// Where a line of `body` starts: after each line end but the last byte,
// and at 0 when what comes before the body ended a line.
std::vector<std::size_t> LineStarts(const std::string& body, bool startsALine) {
    std::vector<std::size_t> starts;
    if (startsALine) {
        starts.push_back(0);
    }
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
        if (body[i] == '\n') {
            starts.push_back(i + 1);
        }
    }
    return starts;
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

// The console is chosen first; an empty script chooses the well-behaved
// one: echo with CR LF, the password asked for at once, "administrator"
// asking for the administrator password, a plain welcome, "Saved." after
// the save.
void ScriptedRouter::Begin(FuzzedDataProvider& script) {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_pScript = &script;
    m_truth = ConsoleTruth{};
    m_nEchoForm = (script.ConsumeIntegralInRange<int>(0, kEchoForms - 1) + 1) % kEchoForms;
    m_nCharset = script.ConsumeIntegralInRange<int>(0, 2);
    m_loginStyle = static_cast<LoginStyle>(script.ConsumeIntegralInRange<int>(0, 3));
    m_bAdminAsksPassword = !script.ConsumeBool();
    m_hostName = script.ConsumeBool() ? "kestrel-router" : "rt";
    m_nWelcomeForm = script.ConsumeIntegralInRange<int>(0, 3);
    m_bSaveSays = !script.ConsumeBool();
    m_stage = m_loginStyle == LoginStyle::PasswordFirst        ? Stage::LoginPassword
              : m_loginStyle == LoginStyle::PasswordAfterEnter ? Stage::LoginWaitEnter
              : m_loginStyle == LoginStyle::UserName           ? Stage::UserName
                                                               : Stage::Command;
    m_phase = Phase::Login;
    m_bAdmin = false;
    m_bProbed = false;
    m_httpd = m_upnp = -1;
    m_pages.clear();
    m_finish = Finish{};
    m_bRunFailed = false;
    m_bOutOfStep = false;
    m_bSaveDone = false;
    m_nLoginPasswords = 0;
    m_bInAnswer = false;
    m_bTurnOpen = false;
    m_nTelnetState = 0;
    m_line.clear();
    m_bAfterCr = false;
    m_lines.clear();
    m_outputs.clear();
    m_written.clear();
    m_decoder.Reset();
    m_textTail.clear();
    m_nTextLength = 0;
    m_nPartTextStart = 0;
    m_bTextEndsLine = false;
    m_nRequestCountedAt = std::string::npos;
    m_bGreetingTurn = false;
    m_turnLine = Line::Banner;
    m_nPasswordPrompts = 0;
    m_nPasswordsSent = 0;
    m_events.clear();
    m_bClientClosed = false;
    m_bAccepted = false;
    Note("console: echo form " + std::to_string(m_nEchoForm) + ", charset " +
         std::to_string(m_nCharset) + ", login style " +
         std::to_string(static_cast<int>(m_loginStyle)) +
         (m_bAdminAsksPassword ? ", admin asks" : ", admin asks nothing") + ", host " + m_hostName +
         ", welcome form " + std::to_string(m_nWelcomeForm) +
         (m_bSaveSays ? ", save says so" : ", save says nothing"));
    // A console that never asks for the login password cannot be logged in
    // to; the client is to give up without typing it anywhere.
    if (m_loginStyle == LoginStyle::NoPassword || m_loginStyle == LoginStyle::UserName) {
        NotWell("the console asks for no login password");
    }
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
        CountPasswordRequest();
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

// ---- connection and bytes ----------------------------------------------------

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
    StartTurn();
    Respond(Banner());
}

void ScriptedRouter::Read() {
    unsigned char buffer[4096];
    while (m_fd >= 0) {
        const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        if (count <= 0) {
            Note("the client closed; " + std::to_string(m_outputs.size()) + " output(s) queued" +
                 (m_outputs.empty()
                      ? std::string()
                      : ", the next due at " + std::to_string(m_outputs.front().dueMs)));
            JudgePendingText();
            EndTurn();
            m_bClientClosed = true;
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        // Acknowledged at once, so that the client's next small write is
        // not held back waiting for it.
        const int on = 1;
        (void)::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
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
    // At a pager stop a space shows the next page; any other key quits the
    // pager, and the rest of the answer is not printed.
    if (!m_pages.empty()) {
        if (byte == ' ') {
            OnPagerKey();
            return;
        }
        Note("the pager quit");
        CheckWaited("a key other than space at a pager stop");
        JudgePendingText();
        m_pages.clear();
        m_bInAnswer = false;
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

// Output is printed in order: what is scheduled comes after everything
// already queued, as a console prints one thing after another.
void ScriptedRouter::Schedule(std::int64_t afterMs, Kind kind, std::string bytes,
                              std::int64_t periodMs) {
    const std::int64_t from =
        m_outputs.empty() ? m_nowMs : std::max(m_nowMs, m_outputs.back().dueMs);
    Output output{from + afterMs, kind, std::move(bytes), periodMs};
    output.turn = m_nTurn;
    m_outputs.push_back(std::move(output));
}

void ScriptedRouter::WriteDue(std::int64_t nowMs, bool& wrote) {
    while (m_fd >= 0 && !m_bHalfClosed && !m_outputs.empty() && m_outputs.front().dueMs <= nowMs) {
        Output& output = m_outputs.front();
        std::size_t sent = 0;
        switch (output.kind) {
            case Kind::Data: {
                if (!WriteBytes(output.bytes, sent)) {
                    return;
                }
                wrote = wrote || sent > 0;
                if (sent < output.bytes.size()) {
                    output.bytes.erase(0, sent);
                    return;  // the client's window is full
                }
                const bool ends = output.endsAnswer;
                const bool saves = output.completesSave;
                const int turn = output.turn;
                m_outputs.pop_front();
                if (ends) {
                    OnAnswerEnd(saves, turn);
                }
                break;
            }
            case Kind::Close:
            case Kind::Reset:
                EndConnection(output.kind == Kind::Reset);
                return;
            case Kind::Drip:
                if (!WriteBytes("x", sent) || sent == 0) {
                    return;
                }
                wrote = true;
                output.dueMs = nowMs + output.periodMs;
                return;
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
        TakeWritten(bytes, sent, static_cast<std::size_t>(n));
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// What was written, and its console text as the client reads it.
void ScriptedRouter::TakeWritten(const std::string& bytes, std::size_t from, std::size_t count) {
    if (m_written.size() < kMaxWritten) {
        m_written.append(bytes, from, count);
    }
    std::string text;
    m_decoder.Feed(std::string_view(bytes).substr(from, count), text);
    if (text.empty()) {
        return;
    }
    // Timed against what the text before it looked like.
    OnTextWritten();
    KeepTextTail(text);
}

void ScriptedRouter::KeepTextTail(const std::string& text) {
    constexpr std::size_t kTail = 512;
    m_textTail += text;
    if (m_textTail.size() > kTail) {
        m_textTail.erase(0, m_textTail.size() - kTail);
    }
    m_nTextLength += text.size();
    // The client looks at what its exchange has gathered: the text since
    // the line, or since the pager key.
    const std::size_t sincePart = std::min(m_textTail.size(), m_nTextLength - m_nPartTextStart);
    m_bTextEndsLine = EndsLine(std::string_view(m_textTail).substr(m_textTail.size() - sincePart));
}

// A password request is "Password:" where the console has stopped writing
// with nothing but spaces after it: the client reads everything that has
// come before it answers, so text that came with it makes it none.
void ScriptedRouter::CountPasswordRequest() {
    if (!AsksAtEnd(m_textTail)) {
        return;
    }
    const std::size_t at = m_nTextLength - m_textTail.size() + m_textTail.rfind(kPasswordPrompt);
    if (at != m_nRequestCountedAt) {
        m_nRequestCountedAt = at;
        ++m_nPasswordPrompts;
    }
}

// A reset ends the connection here and now; a close sends the end of the
// stream and goes on reading until the client closes its side.
void ScriptedRouter::EndConnection(bool reset) {
    m_outputs.clear();
    m_pages.clear();
    if (reset) {
        const linger abort{1, 0};
        (void)::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(m_fd);
        m_fd = -1;
        m_bClientClosed = true;  // nothing of the client's is left to see
        m_bTurnOpen = false;
        return;
    }
    (void)::shutdown(m_fd, SHUT_WR);
    m_bHalfClosed = true;
}

// ---- the console ---------------------------------------------------------------

void ScriptedRouter::OnLine(const std::string& line) {
    if (m_lines.size() < kMaxLines) {
        m_lines.push_back(line);
    }
    CheckWaited("[" + line + "]");
    JudgePendingText();
    EndTurn();
    CheckLine(line);
    // A line that comes while the answer to the one before is still being
    // written (the client took it as complete early, or gave up on it)
    // meets that answer's rest: from then on the client may read an answer
    // as another line's, and no refusal is held against it.
    const bool answerPending =
        m_bInAnswer || std::any_of(m_outputs.begin(), m_outputs.end(),
                                   [](const Output& output) { return !output.trailing; });
    if (answerPending && !m_bOutOfStep) {
        m_bOutOfStep = true;
        Note("out of step");
    }
    StartTurn();
    Respond(Decide(line));
}

// The rules the client keeps whatever the console does.
void ScriptedRouter::CheckLine(const std::string& line) {
    if (m_bRunFailed) {
        Violate("the client sent [" + line + "] after the console had failed the run");
    }
    // Each password answers a password prompt of its own. The client reads
    // in pieces, so a prompt written just before its previous line may
    // reach it only after that line: prompts are counted, not placed.
    const bool password = line == kLoginPassword || line == kAdminPassword;
    if (password && ++m_nPasswordsSent > m_nPasswordPrompts) {
        Violate("the client sent the password [" + line +
                "] where the console had not asked for one");
    }
    if (line == kLoginPassword && ++m_nLoginPasswords > 3) {
        Violate("the client sent the login password more than three times");
    }
}

// The client goes on only once the answer is complete as it can tell, or
// the console has gone past the client's limits: while an answer is still
// coming within them, what the client sends is sent too early.
void ScriptedRouter::CheckWaited(const std::string& what) {
    if (m_bOutOfStep || !AnswerStillComing() || !WhyTheClientMayGo().empty()) {
        return;
    }
    Violate("the client sent " + what + " while the console's answer was still coming within " +
            "the client's limits");
}

void ScriptedRouter::OnPagerKey() {
    Note("pager key");
    m_bGreetingTurn = false;  // a page is an exchange of its own
    m_partStartMs = m_nowMs;
    m_lastTextMs = -1;
    m_nPartTextStart = m_nTextLength;
    m_bTextEndsLine = false;
    const Page page = m_pages.front();
    m_pages.pop_front();
    if (m_pages.empty()) {
        WriteLastPage(page.text, page.pauseMs);
    } else {
        Schedule(page.pauseMs, Kind::Data, page.text);
    }
}

ScriptedRouter::Reply ScriptedRouter::Banner() const {
    Reply reply;
    reply.line = Line::Banner;
    reply.echo = {static_cast<char>(IAC), static_cast<char>(WILL), 1,
                  static_cast<char>(IAC), static_cast<char>(WILL), 3};
    switch (m_loginStyle) {
        case LoginStyle::PasswordFirst:
            reply.body = std::string("Router console\r\n") + kPasswordPrompt;
            break;
        case LoginStyle::PasswordAfterEnter:
            reply.body = "Connected to the router's console port\r\n";
            break;
        case LoginStyle::NoPassword:
            reply.body = "Router console\r\n" + UserPrompt();
            reply.endsWithPrompt = true;
            break;
        case LoginStyle::UserName:
            reply.body = "Router console\r\n\r\nrouter login: ";
            break;
    }
    return reply;
}

ScriptedRouter::Reply ScriptedRouter::Decide(const std::string& line) const {
    Reply reply;
    reply.typed = line;
    switch (m_stage) {
        case Stage::UserName:
            reply.line = Line::Login;
            reply.greeting = true;
            if (line.empty()) {
                reply.body = "\r\nrouter login: ";
            } else {
                reply.body = std::string("\r\n") + kPasswordPrompt;
                reply.effect = Effect::AskPassword;
            }
            return reply;
        case Stage::LoginWaitEnter:
            reply.line = Line::Login;
            reply.greeting = true;
            reply.body = std::string("\r\n") + kPasswordPrompt;
            reply.effect = Effect::AskPassword;
            return reply;
        case Stage::LoginPassword:
            reply.line = Line::Login;
            if (line == kLoginPassword) {
                reply.body = Welcome();
                reply.effect = Effect::LoginAccepted;
                reply.endsWithPrompt = true;
            } else {
                reply.body = std::string("\r\nLogin incorrect\r\n") + kPasswordPrompt;
                reply.refusal = true;
            }
            return reply;
        case Stage::AdminPassword:
        case Stage::Asked:
            reply.line = Line::AdminPassword;
            reply.endsWithPrompt = true;
            if (m_stage == Stage::AdminPassword && line == kAdminPassword) {
                reply.body = "\r\n" + m_hostName + "# ";
                reply.effect = Effect::AdminAccepted;
            } else {
                reply.body = "\r\n" + ErrorLine() + Prompt();
                reply.refusal = true;
            }
            return reply;
        case Stage::Command:
            break;
    }
    return DecideCommand(line);
}

ScriptedRouter::Reply ScriptedRouter::DecideCommand(const std::string& line) const {
    Reply reply;
    reply.typed = line;
    reply.echo = EchoOf(line);
    reply.endsWithPrompt = true;
    if (line.empty()) {
        reply.body = Prompt();
        return reply;
    }
    if (line == "kxdummy") {
        reply.line = Line::Probe;
        reply.body = ErrorLine() + Prompt();
        return reply;
    }
    if (line == "administrator") {
        reply.line = Line::Administrator;
        if (m_bAdmin || !m_bAdminAsksPassword) {
            reply.body = m_hostName + "# ";
            reply.effect = Effect::AdminAccepted;
        } else {
            reply.body = kPasswordPrompt;
            reply.effect = Effect::AskAdminPassword;
            reply.endsWithPrompt = false;
        }
        return reply;
    }
    if (!IsSetting(line)) {
        reply.body = ErrorLine() + Prompt();
        reply.refusal = true;
        return reply;
    }
    reply.line = Line::Setting;
    if (!m_bAdmin) {
        reply.body = ErrorLine() + Prompt();
        reply.refusal = true;
        return reply;
    }
    reply.body = Prompt();
    reply.value = EndsWith(line, " on") ? 1 : 0;
    if (line.rfind("httpd", 0) == 0) {
        reply.effect = Effect::Httpd;
    } else if (line.rfind("upnp", 0) == 0) {
        reply.effect = Effect::Upnp;
    } else if (line == "save") {
        reply.effect = Effect::Save;
        reply.body = (m_bSaveSays ? "Saved.\r\n" : "") + Prompt();
    }
    return reply;
}

void ScriptedRouter::Respond(const Reply& reply) {
    m_turnLine = reply.line;
    m_bGreetingTurn = reply.line == Line::Banner || reply.greeting;
    Content content = ChooseContent();
    // A notice's prompt followed by a second of silence is an answer to
    // the client: there, saying nothing would be the console answering.
    if ((content == Content::Silence || content == Content::Flood) && NoticePromptAhead(reply)) {
        content = Content::Accept;
    }
    m_promptBefore = Prompt();
    if (Applies(content, reply)) {
        Apply(reply);
    } else {
        Refuse(content);
    }
    if (!m_bOutOfStep && FailsRun(content, reply)) {
        m_bRunFailed = true;
    }
    JudgeContent(content, reply);
    Note("[" + reply.typed + "]: " + kContentNames[static_cast<int>(content)]);
    switch (content) {
        case Content::Silence:
            break;
        case Content::PartialClose:
        case Content::PartialReset:
            Partial(reply, content == Content::PartialClose ? Kind::Close : Kind::Reset);
            break;
        case Content::Raw: {
            // Some text, so that a notice's prompt before it ends nothing.
            const std::string raw = RawText(reply.typed);
            Schedule(0, Kind::Data, raw.empty() && NoticePromptAhead(reply) ? "." : raw);
            break;
        }
        case Content::Flood:
            Flood();
            break;
        case Content::Drip:
            Schedule(0, Kind::Drip, {}, std::max<std::int64_t>(100, Pause()));
            break;
        case Content::Stream:
            Schedule(0, Kind::Stream);
            break;
        default:
            Deliver(content, reply);
            break;
    }
    if (reply.line == Line::Probe) {
        m_bProbed = true;
    }
}

// Half the byte values choose the right answer, so that runs through to
// the save with a fault in their last steps are common; the other half
// choose among the rest.
ScriptedRouter::Content ScriptedRouter::ChooseContent() {
    FuzzedDataProvider& s = *m_pScript;
    if (s.remaining_bytes() == 0) {
        return Content::Accept;
    }
    const int choice = s.ConsumeIntegral<std::uint8_t>();
    if (choice < 128) {
        return Content::Accept;
    }
    return static_cast<Content>(1 + (choice - 128) % (static_cast<int>(Content::Count) - 1));
}

// A notice with its prompt, printed after the last answer, is still to
// come before this line's answer, and the client does not wait for an
// echo that would pass it over.
bool ScriptedRouter::NoticePromptAhead(const Reply& reply) const {
    const bool echoAwaited =
        m_nEchoForm != kEchoNone && m_bProbed && TypedCommand(reply) && reply.line != Line::Probe;
    return !echoAwaited && std::any_of(m_outputs.begin(), m_outputs.end(),
                                       [](const Output& output) { return output.noticePrompt; });
}

// Whether the console did what the line asked. The probe is there to be
// refused: any answer that comes back to the prompt does for it.
bool ScriptedRouter::Applies(Content content, const Reply& reply) const {
    if (reply.refusal) {
        return false;
    }
    switch (content) {
        case Content::Accept:
        case Content::AcceptThenClose:
        case Content::AcceptThenReset:
            return true;
        case Content::UserPrompt:
            return reply.line == Line::Probe || reply.effect == Effect::LoginAccepted;
        case Content::Error:
        case Content::PagedError:
            return reply.line == Line::Probe;
        default:
            return false;
    }
}

void ScriptedRouter::Apply(const Reply& reply) {
    switch (reply.effect) {
        case Effect::None:
            break;
        case Effect::AskPassword:
            m_stage = Stage::LoginPassword;
            break;
        case Effect::LoginAccepted:
            m_stage = Stage::Command;
            m_phase = Phase::User;
            break;
        case Effect::AskAdminPassword:
            m_stage = Stage::AdminPassword;
            break;
        case Effect::AdminAccepted:
            m_stage = Stage::Command;
            m_phase = Phase::Admin;
            m_bAdmin = true;
            break;
        case Effect::Httpd:
            m_httpd = reply.value;
            break;
        case Effect::Upnp:
            m_upnp = reply.value;
            break;
        case Effect::Save:
            m_truth.savedHttpd = m_httpd;
            m_truth.savedUpnp = m_upnp;
            break;
    }
}

// A refusal can leave the console somewhere else: asking for a password,
// or back in user mode.
void ScriptedRouter::Refuse(Content content) {
    const bool loggingIn = m_phase == Phase::Login;
    if (content == Content::PasswordPrompt) {
        m_stage = loggingIn ? Stage::LoginPassword : Stage::Asked;
    } else if (content == Content::UserPrompt || content == Content::Error) {
        if (!loggingIn) {
            m_stage = Stage::Command;
        }
        if (content == Content::UserPrompt) {
            m_bAdmin = false;
        }
    }
}

// Whether the client must send nothing more: the console refused a
// setting or the save, answered "administrator" with its error marker or
// the user prompt, refused the administrator password, refused the login
// password without asking for it again, or did not answer at all. Answers
// that a client may read either way (raw bytes where a password prompt
// may stand, an error on a page of a login) are left out.
bool ScriptedRouter::FailsRun(Content content, const Reply& reply) const {
    if (Applies(content, reply)) {
        return false;
    }
    const bool noAnswer = content == Content::Silence || content == Content::PartialClose ||
                          content == Content::PartialReset || content == Content::Flood ||
                          content == Content::Drip || content == Content::Stream;
    switch (reply.line) {
        case Line::Setting:
            return true;
        case Line::Administrator:
            return noAnswer || content == Content::Error || content == Content::UserPrompt;
        case Line::AdminPassword:
            // Asking for the password again is no failure of the run.
            return content != Content::Raw && content != Content::PagedError &&
                   content != Content::PasswordPrompt;
        case Line::Login:
            return reply.effect == Effect::LoginAccepted && (noAnswer || content == Content::Error);
        case Line::Probe:
            return noAnswer;
        default:
            return false;
    }
}

// After the save's acceptance has been written the console may do what it
// likes: the client has what it needs.
void ScriptedRouter::JudgeContent(Content content, const Reply& reply) {
    if (m_bSaveDone) {
        return;
    }
    if (reply.refusal) {
        NotWell("the console refused [" + reply.typed + "]");
        return;
    }
    bool fine = Applies(content, reply);
    // A close after the save's answer leaves the client all it needs; a
    // reset may take the answer's last bytes with it.
    if (content == Content::AcceptThenClose) {
        fine = reply.effect == Effect::Save;
    } else if (content == Content::AcceptThenReset) {
        fine = false;
    }
    if (!fine) {
        NotWell(std::string(kContentNames[static_cast<int>(content)]) + " for [" + reply.typed +
                "]");
    }
}

// The text after the echo for the contents that print one.
std::string ScriptedRouter::ShapedBody(Content content, const Reply& reply) const {
    const bool afterPassword = reply.line == Line::Login || reply.line == Line::AdminPassword;
    const std::string lead = afterPassword ? "\r\n" : "";
    switch (content) {
        case Content::Error:
            return lead + ErrorLine() + Prompt();
        case Content::PasswordPrompt:
            return lead + (reply.line == Line::Login ? "Login incorrect\r\n" : "") +
                   kPasswordPrompt;
        case Content::UserPrompt:
            return lead + UserPrompt();
        default:
            return reply.body;
    }
}

void ScriptedRouter::Deliver(Content content, const Reply& reply) {
    FuzzedDataProvider& s = *m_pScript;
    std::string echo = reply.echo;
    std::string body = ShapedBody(content, reply);
    const bool endsWithPrompt =
        content == Content::PasswordPrompt
            ? false
            : content == Content::Error || content == Content::UserPrompt || reply.endsWithPrompt;
    const unsigned forms = s.remaining_bytes() > 0 ? s.ConsumeIntegral<std::uint8_t>() : 0;
    m_finish = Finish{};
    m_finish.completesSave = reply.effect == Effect::Save && Applies(content, reply);
    if ((forms & kPasswordText) != 0) {
        AddPasswordText(reply, body);
    }
    if ((forms & kNotice) != 0) {
        AddNotices(reply, endsWithPrompt, echo, body);
    }
    if ((forms & kSubnegotiation) != 0) {
        AddSubnegotiations(reply, echo, body);
    }
    if ((forms & kPieces) != 0) {
        m_finish.pieceSize = s.ConsumeIntegralInRange<std::size_t>(1, 16);
        m_finish.piecePauseMs = s.ConsumeIntegralInRange<std::int64_t>(0, 1200);
    }
    if ((forms & kReprint) != 0 && m_finish.trailing.empty() && endsWithPrompt &&
        ReprintAllowed(reply)) {
        m_finish.trailing = "\r\n" + Prompt();
        m_finish.trailingPauseMs = Pause();
    }
    m_finish.end = content == Content::AcceptThenClose   ? Kind::Close
                   : content == Content::AcceptThenReset ? Kind::Reset
                                                         : Kind::Data;
    // The save's answer ends the reply at once only when nothing but blanks
    // stands before its prompt; otherwise the client needs a second of
    // silence to know it, and a close before that leaves it unanswered.
    if (content == Content::AcceptThenClose && reply.effect == Effect::Save && !m_bSaveDone &&
        (m_bSaveSays || m_finish.noticeInAnswer)) {
        NotWell("a close right after a save's answer that needs a silence to be complete");
    }
    std::int64_t late = (forms & kLate) != 0 ? Pause() : 0;
    // A notice's prompt and a second of silence are an answer to the
    // client: the answer behind the notice comes within the second.
    if (m_finish.atNoticePrompt || (reply.echo.empty() && NoticePromptAhead(reply))) {
        late = std::min(late, kSilenceMs);
    }
    if (!echo.empty()) {
        Schedule(0, Kind::Data, echo);
    }
    if (content != Content::PagedError && (forms & kPaged) == 0) {
        if ((forms & kSlow) != 0) {
            PlanSlowRequest(reply, body);
        }
        WriteLastPage(body, late);
        return;
    }
    std::string first;
    PlanPages(first, body, content == Content::PagedError);
    Schedule(late, Kind::Data, first);
}

// "Password:" as text, on a line of its own before the banner's or the
// welcome's last line: no request, since more than spaces follows it.
void ScriptedRouter::AddPasswordText(const Reply& reply, std::string& body) {
    if (reply.line != Line::Banner && reply.effect != Effect::LoginAccepted) {
        return;
    }
    FuzzedDataProvider& s = *m_pScript;
    const std::vector<std::size_t> lineStarts = LineStarts(body, reply.line == Line::Banner);
    if (lineStarts.empty()) {
        return;
    }
    const std::string text =
        kPasswordTexts[s.ConsumeIntegralInRange<std::size_t>(0, std::size(kPasswordTexts) - 1)];
    body.insert(lineStarts[s.ConsumeIntegralInRange<std::size_t>(0, lineStarts.size() - 1)], text);
}

// In the greeting, a pause of over a second before the last line (the
// password request after the banner's lines): the client keeps waiting
// while what it has ends with a line end.
void ScriptedRouter::PlanSlowRequest(const Reply& reply, const std::string& body) {
    if (reply.line != Line::Banner && !reply.greeting) {
        return;
    }
    const std::size_t lastLine = body.rfind('\n');
    if (lastLine == std::string::npos || lastLine + 1 >= body.size()) {
        return;
    }
    if (!EndsLine(ConsoleText(std::string_view(body).substr(0, lastLine + 1)))) {
        return;  // the line end is a subnegotiation's parameter
    }
    m_finish.slowAt = lastLine + 1;
    m_finish.slowPauseMs =
        kSlowPauses[m_pScript->ConsumeIntegralInRange<std::size_t>(0, std::size(kSlowPauses) - 1)];
}

// Notices come as real consoles print them until "console info off": a
// line of its own in the output; a line before the echo; after the
// answer's prompt, with the prompt printed again; while the console waited
// at its prompt, before it read the line; or between the echo and the
// answer, with the prompt after it. A notice that ends with the prompt
// leaves the reply open for the client (nothing explains it), so it may
// stand wherever a typed command is answered; the answer follows it.
void ScriptedRouter::AddNotices(const Reply& reply, bool endsWithPrompt, std::string& echo,
                                std::string& body) {
    FuzzedDataProvider& s = *m_pScript;
    int form = s.ConsumeIntegralInRange<int>(0, 4);
    const std::string notice = Notice(TypedCommand(reply) ? reply.typed : std::string());
    const bool fragileEcho = reply.line == Line::Probe && m_nEchoForm == kEchoRedraw;
    if (((form == 1 || form == 3) && (fragileEcho || reply.line == Line::Banner)) ||
        (form == 2 && !(endsWithPrompt && TrailingNoticeAllowed(reply))) ||
        ((form == 3 || form == 4) && !TypedCommand(reply))) {
        form = 0;
    }
    switch (form) {
        case 1:
            m_finish.noticeInAnswer = echo.empty();
            echo = "\r\n" + notice + echo;
            return;
        case 2:
            m_finish.trailing = "\r\n" + notice + Prompt();
            m_finish.trailingPauseMs = Pause();
            m_finish.trailingNotice = true;
            return;
        case 3:
            m_finish.atNoticePrompt = echo.empty();
            echo = "\r\n" + notice + m_promptBefore + echo;
            return;
        case 4:
            m_finish.atNoticePrompt = true;
            echo += notice + m_promptBefore;
            return;
        default:
            break;
    }
    const bool echoEndsALine =
        echo.empty() || echo.back() == '\n' || echo.back() == '\r' || echo.back() == '\0';
    const std::vector<std::size_t> lineStarts = LineStarts(body, echoEndsALine);
    if (lineStarts.empty()) {
        return;
    }
    body.insert(lineStarts[s.ConsumeIntegralInRange<std::size_t>(0, lineStarts.size() - 1)],
                notice);
    m_finish.noticeInAnswer = true;
}

// Subnegotiations anywhere in the answer, the echo too, with parameters
// that may spell the prompt, the echo or a marker: they are the option's,
// not console text.
void ScriptedRouter::AddSubnegotiations(const Reply& reply, std::string& echo, std::string& body) {
    FuzzedDataProvider& s = *m_pScript;
    const bool echoTouchable =
        reply.line != Line::Banner && !(reply.line == Line::Probe && m_nEchoForm == kEchoRedraw);
    const int count = s.ConsumeIntegralInRange<int>(1, 3);
    std::vector<std::pair<std::size_t, std::string>> echoInserts;
    std::vector<std::pair<std::size_t, std::string>> bodyInserts;
    for (int i = 0; i < count; ++i) {
        std::string parameters;
        switch (s.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
                parameters = Prompt();
                break;
            case 1:
                parameters = reply.typed + "\r\n" + Prompt();
                break;
            case 2:
                parameters = kPasswordPrompt;
                break;
            case 3:
                parameters = ErrorLine();
                break;
            case 4:
                parameters = MoreMarker();
                break;
            default:
                for (const char c : s.ConsumeRandomLengthString(16)) {
                    parameters += c;
                    if (static_cast<unsigned char>(c) == IAC) {
                        parameters += c;
                    }
                }
                break;
        }
        const char option = static_cast<char>(s.ConsumeIntegralInRange<int>(0, IAC - 1));
        std::string sub = std::string{static_cast<char>(IAC), static_cast<char>(SB), option} +
                          parameters + std::string{static_cast<char>(IAC), static_cast<char>(SE)};
        const bool inEcho = echoTouchable && !echo.empty() && s.ConsumeBool();
        const std::size_t at =
            s.ConsumeIntegralInRange<std::size_t>(0, (inEcho ? echo : body).size());
        (inEcho ? echoInserts : bodyInserts).emplace_back(at, std::move(sub));
    }
    // From the back, so that each goes where it was meant in the text and
    // none into another's parameters.
    for (auto [target, inserts] :
         {std::pair{&echo, &echoInserts}, std::pair{&body, &bodyInserts}}) {
        std::sort(inserts->begin(), inserts->end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [at, sub] : *inserts) {
            target->insert(at, sub);
        }
    }
}

// Pages of output before the answer's last page, one of them perhaps with
// the error marker; each page after the pager key, after its own pause.
void ScriptedRouter::PlanPages(std::string& first, std::string& last, bool withError) {
    FuzzedDataProvider& s = *m_pScript;
    const std::string erase = PagerErase(s.ConsumeIntegralInRange<int>(0, 3));
    const int stops = s.ConsumeIntegralInRange<int>(1, 16);
    const int errorAt = withError ? s.ConsumeIntegralInRange<int>(0, stops - 1) : -1;
    m_pages.clear();
    for (int i = 0; i < stops; ++i) {
        std::string page = i == 0 ? "" : erase;
        page += "output line " + std::to_string(i) + "\r\n";
        if (i == errorAt) {
            page += ErrorLine();
        }
        page += MoreMarker();
        if (i == 0) {
            first = page;
        } else {
            m_pages.push_back(Page{Pause(), page});
        }
    }
    m_pages.push_back(Page{Pause(), erase + last});
}

// The answer's last text, maybe in pieces, then what follows it: the
// prompt printed again or a notice, the end of the connection. No client
// could tell that more is on its way after a prompt or a "Password:" at
// the end of what has come, so pieces do not pause there; and none pauses
// after the first point that ends like a prompt, where the client, which
// reads in chunks of its own, may have stopped: what follows comes with it.
void ScriptedRouter::WriteLastPage(const std::string& text, std::int64_t pauseMs) {
    std::size_t promptAt = 1;
    while (promptAt < text.size() && !EndsLikePrompt(std::string_view(text).substr(0, promptAt))) {
        ++promptAt;
    }
    std::vector<std::pair<std::size_t, std::int64_t>> cuts;
    if (m_finish.pieceSize > 0) {
        for (std::size_t at = m_finish.pieceSize; at < text.size(); at += m_finish.pieceSize) {
            cuts.emplace_back(at, m_finish.piecePauseMs);
        }
    }
    if (m_finish.slowAt > 0 && m_finish.slowAt < text.size()) {
        cuts.emplace_back(m_finish.slowAt, m_finish.slowPauseMs);
    }
    std::sort(cuts.begin(), cuts.end());
    std::size_t from = 0;
    std::int64_t pause = pauseMs;
    for (const auto& [at, cutPause] : cuts) {
        if (at == from) {
            pause = std::max(pause, cutPause);
            continue;
        }
        if (at >= promptAt || AsksAtEnd(ConsoleText(std::string_view(text).substr(0, at)))) {
            continue;
        }
        Schedule(pause, Kind::Data, text.substr(from, at - from));
        from = at;
        pause = cutPause;
    }
    Schedule(pause, Kind::Data, text.substr(from));
    m_outputs.back().endsAnswer = true;
    m_outputs.back().completesSave = m_finish.completesSave;
    if (!m_finish.trailing.empty()) {
        Schedule(m_finish.trailingPauseMs, Kind::Data, m_finish.trailing);
        m_outputs.back().trailing = true;
        m_outputs.back().noticePrompt = m_finish.trailingNotice;
    }
    if (m_finish.end != Kind::Data) {
        Schedule(0, m_finish.end);
    }
}

// The right answer cut short of its prompt, then the end of the connection.
// After a notice's prompt the part holds some text, so that the prompt
// ends nothing.
void ScriptedRouter::Partial(const Reply& reply, Kind end) {
    const std::size_t least = reply.echo.empty() && NoticePromptAhead(reply) ? 1 : 0;
    const std::size_t part =
        reply.body.size() <= least
            ? reply.body.size()
            : m_pScript->ConsumeIntegralInRange<std::size_t>(least, reply.body.size() - 1);
    Schedule(0, Kind::Data, reply.echo + reply.body.substr(0, part));
    Schedule(Pause(), end);
}

// A flood of negotiation requests, maybe ended by a reset.
void ScriptedRouter::Flood() {
    FuzzedDataProvider& s = *m_pScript;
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
}

// A prompt printed after the answer reaches the client during its next
// command: that is harmless only when the client knows the console echoes
// and waits for the echo of that command (not a password, not the probe).
bool ScriptedRouter::ReprintAllowed(const Reply& reply) const {
    if (m_nEchoForm == kEchoNone) {
        return false;
    }
    return reply.line == Line::Probe ||
           (m_bProbed && (reply.line == Line::Administrator || reply.line == Line::AdminPassword ||
                          reply.line == Line::Setting));
}

// A notice with the prompt after it, printed after the answer, reaches the
// client with its next command, before that command's answer: the next
// command is typed (the probe after the login, a setting after the
// administrator password), and a notice explains no prompt, so the client
// waits for the answer behind it, echo or not.
bool ScriptedRouter::TrailingNoticeAllowed(const Reply& reply) const {
    return reply.effect == Effect::LoginAccepted || reply.line == Line::Probe ||
           reply.line == Line::Administrator || reply.line == Line::AdminPassword ||
           reply.line == Line::Setting;
}

// A command the client typed (not a password, not Enter): its answer must
// be explained before a prompt ends it.
bool ScriptedRouter::TypedCommand(const Reply& reply) const {
    return !reply.typed.empty() &&
           (reply.line == Line::Probe || reply.line == Line::Administrator ||
            reply.line == Line::Setting || reply.line == Line::Other);
}

// ---- time and judgement -------------------------------------------------------

void ScriptedRouter::StartTurn() {
    ++m_nTurn;
    m_turnStartMs = m_nowMs;
    m_partStartMs = m_nowMs;
    m_nPartTextStart = m_nTextLength;
    m_bTextEndsLine = false;
    m_lastTextMs = -1;
    m_turnPhase = m_phase;
    m_bInAnswer = true;
    m_bTurnOpen = true;
}

void ScriptedRouter::EndTurn() {
    if (m_bTurnOpen) {
        m_truth.longestTurnMs = std::max(m_truth.longestTurnMs, m_nowMs - m_turnStartMs);
    }
    m_bTurnOpen = false;
}

// The pace of the answer's text against the client's limits.
void ScriptedRouter::OnTextWritten() {
    if (!m_bInAnswer || m_bSaveDone) {
        return;
    }
    if (m_nowMs > NextTextDeadlineMs()) {
        NotWell(m_lastTextMs < 0
                    ? "the first text came " + std::to_string(m_nowMs - m_partStartMs) +
                          " ms after the line or key"
                    : "a silence of " + std::to_string(m_nowMs - m_lastTextMs) +
                          " ms in an answer");
    }
    m_lastTextMs = m_nowMs;
}

// The end of an answer to an earlier line, which the client took as
// complete before it was, does not end the current one.
void ScriptedRouter::OnAnswerEnd(bool completesSave, int turn) {
    if (turn == m_nTurn) {
        if (!m_bSaveDone && m_nowMs - m_turnStartMs > kCommandMs) {
            NotWell("an answer took " + std::to_string(m_nowMs - m_turnStartMs) + " ms");
        }
        m_bInAnswer = false;
    }
    if (completesSave) {
        m_bSaveDone = true;
    }
}

// The client gave up on the answer while it was still on its way (it
// closed, or went on with another line): that was right if the answer's
// next text was due beyond the client's limits.
void ScriptedRouter::JudgePendingText() {
    if (!m_bInAnswer || m_bSaveDone) {
        return;
    }
    const std::string why = WhyTheClientMayGo();
    if (!why.empty()) {
        NotWell(why);
    }
}

// Why the client need not wait for the rest of the answer: the next text
// is due beyond its limits, or the whole answer would end beyond the
// command's. Empty when it must wait.
std::string ScriptedRouter::WhyTheClientMayGo() const {
    if (m_nowMs - m_turnStartMs > kCommandMs) {
        return "the command had lasted " + std::to_string(m_nowMs - m_turnStartMs) + " ms";
    }
    const std::int64_t deadline = NextTextDeadlineMs();
    if (!m_outputs.empty() && m_outputs.front().dueMs > deadline) {
        return "the answer's next text was due " +
               std::to_string(m_outputs.front().dueMs - deadline) + " ms after the limit";
    }
    // When the whole answer would have ended, its pages still to come
    // included: beyond the command's limit the client was right to go.
    std::int64_t endMs = -1;
    for (const Output& output : m_outputs) {
        if (output.endsAnswer && output.turn == m_nTurn) {
            endMs = output.dueMs;
        }
    }
    if (endMs < 0 && !m_pages.empty()) {
        // The pages come after what is queued, each after its key.
        endMs = m_outputs.empty() ? m_nowMs : std::max(m_nowMs, m_outputs.back().dueMs);
        for (const Page& page : m_pages) {
            endMs += page.pauseMs;
        }
    }
    if (endMs - m_turnStartMs > kCommandMs) {
        return "the answer would have ended " + std::to_string(endMs - m_turnStartMs) +
               " ms after the line";
    }
    return {};
}

// The answer to the current line has more to come: its last text, or
// pages after a pager key.
bool ScriptedRouter::AnswerStillComing() const {
    if (!m_bInAnswer || m_bSaveDone) {
        return false;
    }
    return !m_pages.empty() ||
           std::any_of(m_outputs.begin(), m_outputs.end(), [this](const Output& output) {
               return output.endsAnswer && output.turn == m_nTurn;
           });
}

// By when the answer's next text must come: its first within the first
// text's limit, then no silence of a second; in the greeting, text that
// ends with a line end is waited for up to the first text's limit.
std::int64_t ScriptedRouter::NextTextDeadlineMs() const {
    if (m_lastTextMs < 0) {
        return m_partStartMs + FirstTextLimitMs();
    }
    std::int64_t deadline = m_lastTextMs + kSilenceMs;
    if (InGreeting() && m_bTextEndsLine) {
        deadline = std::max(deadline, m_turnStartMs + kFirstTextMs);
    }
    return deadline;
}

// The banner, or the answer to Enter, before the login password and before
// any pager key: the client waits there while the console finishes lines.
bool ScriptedRouter::InGreeting() const {
    return m_bGreetingTurn;
}

// The client presses Enter when the console has said nothing for a second
// after the connection; a page, and every answer outside the user phase,
// may take 15 s to begin.
std::int64_t ScriptedRouter::FirstTextLimitMs() const {
    if (m_turnPhase == Phase::User || (m_turnLine == Line::Banner && m_bGreetingTurn)) {
        return kUserFirstTextMs;
    }
    return kFirstTextMs;
}

void ScriptedRouter::NotWell(const std::string& why) {
    if (m_truth.wellBehaved) {
        m_truth.wellBehaved = false;
        m_truth.notWellBehaved = why;
    }
}

void ScriptedRouter::Violate(const std::string& what) {
    if (m_truth.violation.empty()) {
        m_truth.violation = what;
    }
}

void ScriptedRouter::Note(const std::string& event) {
    if (m_events.size() < kMaxEvents) {
        m_events.push_back(std::to_string(m_nowMs) + " " + event);
    }
}

// ---- texts ---------------------------------------------------------------------

std::string ScriptedRouter::Prompt() const {
    return m_bAdmin ? m_hostName + "# " : UserPrompt();
}

std::string ScriptedRouter::UserPrompt() const {
    return m_hostName + "> ";
}

std::string ScriptedRouter::ErrorLine() const {
    return std::string(kErrorMarkers[m_nCharset]) + " bad command\r\n";
}

std::string ScriptedRouter::MoreMarker() const {
    return kMoreMarkers[m_nCharset];
}

// The echo of a typed line as this console prints it: with CR LF, LF, CR
// or CR NUL; redrawn after the prompt by line editing; or with a control
// sequence before its line end.
std::string ScriptedRouter::EchoOf(const std::string& typed) const {
    switch (m_nEchoForm) {
        case kEchoNone:
            return "";
        case 1:
            return typed + "\r\n";
        case 2:
            return typed + "\n";
        case 3:
            return typed + "\r";
        case 4:
            return typed + std::string("\r\0", 2);
        case kEchoRedraw:
            return "\r\x1b[K" + Prompt() + typed + "\r\n";
        default:
            return typed + "\x1b[K\r\n";
    }
}

// The answer to the right login password: a welcome line and the user
// prompt, which the client learns; the prompt twice (form 1), the screen
// cleared before it (form 2), or both (form 3).
std::string ScriptedRouter::Welcome() const {
    std::string welcome = "\r\nWelcome\r\n";
    if ((m_nWelcomeForm & 2) != 0) {
        welcome += "\x1b[2J\x1b[H";
    }
    welcome += UserPrompt();
    if ((m_nWelcomeForm & 1) != 0) {
        welcome += UserPrompt();
    }
    return welcome;
}

// What takes the pager's marker off the screen before the next page: a
// line end, a carriage return and an erase to the end of the line, spaces
// over it, or backspaces over it, spaces, and backspaces again.
std::string ScriptedRouter::PagerErase(int form) const {
    switch (form) {
        case 0:
            return "\r\n";
        case 1:
            return "\r\x1b[K";
        case 2:
            return "\r          \r";
        default: {
            const std::size_t width = MoreMarker().size();
            return std::string(width, '\b') + std::string(width, ' ') + std::string(width, '\b');
        }
    }
}

// A notice line; some end in the words of the line just typed, which makes
// them no echo of it.
std::string ScriptedRouter::Notice(const std::string& typed) {
    FuzzedDataProvider& s = *m_pScript;
    const std::size_t pick = s.ConsumeIntegralInRange<std::size_t>(0, std::size(kNotices));
    std::string text =
        pick < std::size(kNotices) ? kNotices[pick] : "[INFO] last command: " + typed;
    if (s.ConsumeBool()) {
        text = "\x1b[33m" + text + "\x1b[0m";
    }
    return text + "\r\n";
}

// Anything, except what would make it an answer no client could tell from
// the right one: a prompt ('>' and '#' are left out) or the line's echo
// (its last letter is left out). No IAC and no ESC, so that the client and
// this router read the same text in it.
std::string ScriptedRouter::RawText(const std::string& typed) {
    std::string text = m_pScript->ConsumeRandomLengthString(512);
    const char echoLetter = typed.empty() ? '\0' : typed.back();
    for (char& c : text) {
        if (c == '>' || c == '#' || c == '\x1b' || c == static_cast<char>(IAC) ||
            (echoLetter != '\0' && c == echoLetter)) {
            c = '.';
        }
    }
    return text;
}

std::int64_t ScriptedRouter::Pause() {
    return kPauses[m_pScript->ConsumeIntegralInRange<std::size_t>(0, std::size(kPauses) - 1)];
}

}  // namespace kestrel
