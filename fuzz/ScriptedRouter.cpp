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
                   kReprint = 32;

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

// The console is chosen first; an empty script chooses the well-behaved
// one: echo with CR LF, the password asked for at once, "administrator"
// asking for the administrator password.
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
    m_promptTail.clear();
    m_nPasswordPrompts = 0;
    m_nPasswordsSent = 0;
    m_events.clear();
    m_bClientClosed = false;
    m_bAccepted = false;
    Note("console: echo form " + std::to_string(m_nEchoForm) + ", charset " +
         std::to_string(m_nCharset) + ", login style " +
         std::to_string(static_cast<int>(m_loginStyle)) +
         (m_bAdminAsksPassword ? ", admin asks" : ", admin asks nothing") + ", host " + m_hostName);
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
    CountPasswordPrompts(text);
    OnTextWritten();
}

// Password prompts in the console text, also one split over two writes.
void ScriptedRouter::CountPasswordPrompts(const std::string& text) {
    const std::string_view prompt = kPasswordPrompt;
    const std::string joined = m_promptTail + text;
    for (std::size_t at = joined.find(prompt); at != std::string::npos;
         at = joined.find(prompt, at + 1)) {
        if (at + prompt.size() > m_promptTail.size()) {
            ++m_nPasswordPrompts;
        }
    }
    m_promptTail = joined.substr(joined.size() - std::min(joined.size(), prompt.size() - 1));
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

void ScriptedRouter::OnPagerKey() {
    Note("pager key");
    m_partStartMs = m_nowMs;
    m_lastTextMs = -1;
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
            if (line.empty()) {
                reply.body = "\r\nrouter login: ";
            } else {
                reply.body = std::string("\r\n") + kPasswordPrompt;
                reply.effect = Effect::AskPassword;
            }
            return reply;
        case Stage::LoginWaitEnter:
            reply.line = Line::Login;
            reply.body = std::string("\r\n") + kPasswordPrompt;
            reply.effect = Effect::AskPassword;
            return reply;
        case Stage::LoginPassword:
            reply.line = Line::Login;
            if (line == kLoginPassword) {
                reply.body = "\r\nWelcome\r\n" + UserPrompt();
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
        reply.body = "Saved.\r\n" + Prompt();
    }
    return reply;
}

void ScriptedRouter::Respond(const Reply& reply) {
    const Content content = ChooseContent();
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
        case Content::Raw:
            Schedule(0, Kind::Data, RawText(reply.typed));
            break;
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
    if ((forms & kNotice) != 0) {
        AddNotices(reply, endsWithPrompt, echo, body);
    }
    if ((forms & kSubnegotiation) != 0) {
        AddSubnegotiations(reply, echo, body);
    }
    m_finish = Finish{};
    m_finish.completesSave = reply.effect == Effect::Save && Applies(content, reply);
    if ((forms & kPieces) != 0) {
        m_finish.pieceSize = s.ConsumeIntegralInRange<std::size_t>(1, 16);
        m_finish.piecePauseMs = s.ConsumeIntegralInRange<std::int64_t>(0, 1200);
    }
    if ((forms & kReprint) != 0 && endsWithPrompt && ReprintAllowed(reply)) {
        m_finish.reprint = true;
        m_finish.reprintPauseMs = Pause();
    }
    m_finish.end = content == Content::AcceptThenClose   ? Kind::Close
                   : content == Content::AcceptThenReset ? Kind::Reset
                                                         : Kind::Data;
    const std::int64_t late = (forms & kLate) != 0 ? Pause() : 0;
    if (!echo.empty()) {
        Schedule(0, Kind::Data, echo);
    }
    if (content != Content::PagedError && (forms & kPaged) == 0) {
        WriteLastPage(body, late);
        return;
    }
    std::string first;
    PlanPages(first, body, content == Content::PagedError);
    Schedule(late, Kind::Data, first);
}

// Notices come as real consoles print them until "console info off": a
// line of its own in the output; a line before the echo; after the
// answer's prompt, with the prompt printed again; or while the console
// waited at its prompt, before it read the line. A prompt inside an answer
// is only left where the client can tell it from the answer's end: before
// an echo it is waiting for.
void ScriptedRouter::AddNotices(const Reply& reply, bool endsWithPrompt, std::string& echo,
                                std::string& body) {
    FuzzedDataProvider& s = *m_pScript;
    int form = s.ConsumeIntegralInRange<int>(0, 3);
    const std::string notice = Notice(reply.typed);
    const bool fragileEcho = reply.line == Line::Probe && m_nEchoForm == kEchoRedraw;
    if ((form == 1 && (fragileEcho || reply.line == Line::Banner)) ||
        (form == 2 && !(endsWithPrompt && ReprintAllowed(reply))) ||
        (form == 3 && !EchoAwaited(reply))) {
        form = 0;
    }
    switch (form) {
        case 1:
            echo = "\r\n" + notice + echo;
            return;
        case 2:
            body += "\r\n" + notice + Prompt();
            return;
        case 3:
            echo = "\r\n" + notice + m_promptBefore + echo;
            return;
        default:
            break;
    }
    std::vector<std::size_t> lineStarts;
    if (echo.empty() || echo.back() == '\n' || echo.back() == '\r' || echo.back() == '\0') {
        lineStarts.push_back(0);
    }
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
        if (body[i] == '\n') {
            lineStarts.push_back(i + 1);
        }
    }
    if (lineStarts.empty()) {
        return;
    }
    body.insert(lineStarts[s.ConsumeIntegralInRange<std::size_t>(0, lineStarts.size() - 1)],
                notice);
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
    static const char* const kErase[] = {"\r\n", "\r\x1b[K", "\r          \r"};
    const std::string erase = kErase[s.ConsumeIntegralInRange<int>(0, 2)];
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
// prompt printed again, the end of the connection.
void ScriptedRouter::WriteLastPage(const std::string& text, std::int64_t pauseMs) {
    const std::size_t size =
        m_finish.pieceSize == 0 ? std::max<std::size_t>(1, text.size()) : m_finish.pieceSize;
    std::size_t at = 0;
    do {
        Schedule(at == 0 ? pauseMs : m_finish.piecePauseMs, Kind::Data, text.substr(at, size));
        at += size;
    } while (at < text.size());
    m_outputs.back().endsAnswer = true;
    m_outputs.back().completesSave = m_finish.completesSave;
    if (m_finish.reprint) {
        Schedule(m_finish.reprintPauseMs, Kind::Data, "\r\n" + Prompt());
        m_outputs.back().trailing = true;
    }
    if (m_finish.end != Kind::Data) {
        Schedule(0, m_finish.end);
    }
}

// The right answer cut short of its prompt, then the end of the connection.
void ScriptedRouter::Partial(const Reply& reply, Kind end) {
    const std::size_t part = reply.body.empty() ? 0
                                                : m_pScript->ConsumeIntegralInRange<std::size_t>(
                                                      0, reply.body.size() - 1);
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

// Whether the client waits for this line's echo before anything counts.
bool ScriptedRouter::EchoAwaited(const Reply& reply) const {
    return m_nEchoForm != kEchoNone && m_bProbed && !reply.typed.empty() &&
           (reply.line == Line::Administrator || reply.line == Line::Setting ||
            reply.line == Line::Other);
}

// ---- time and judgement -------------------------------------------------------

void ScriptedRouter::StartTurn() {
    ++m_nTurn;
    m_turnStartMs = m_nowMs;
    m_partStartMs = m_nowMs;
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
    if (m_lastTextMs < 0) {
        const std::int64_t limit = FirstTextLimitMs();
        if (m_nowMs - m_partStartMs > limit) {
            NotWell("the first text came " + std::to_string(m_nowMs - m_partStartMs) +
                    " ms after the line or key");
        }
    } else if (m_nowMs - m_lastTextMs > kSilenceMs) {
        NotWell("a silence of " + std::to_string(m_nowMs - m_lastTextMs) + " ms in an answer");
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
    const std::int64_t deadline =
        m_lastTextMs < 0 ? m_partStartMs + FirstTextLimitMs() : m_lastTextMs + kSilenceMs;
    if (!m_outputs.empty() && m_outputs.front().dueMs > deadline) {
        NotWell("the answer's next text was due " +
                std::to_string(m_outputs.front().dueMs - deadline) + " ms after the limit");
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
        endMs = m_nowMs;
        for (const Page& page : m_pages) {
            endMs += page.pauseMs;
        }
    }
    if (endMs - m_turnStartMs > kCommandMs) {
        NotWell("the answer would have ended " + std::to_string(endMs - m_turnStartMs) +
                " ms after the line");
    }
}

std::int64_t ScriptedRouter::FirstTextLimitMs() const {
    return m_turnPhase == Phase::User ? kUserFirstTextMs : kFirstTextMs;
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
