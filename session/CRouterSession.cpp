#include "CRouterSession.h"

#include <algorithm>
#include <cstring>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "CSetData.h"
#include "CTelnetSocket.h"
#include "ConsoleScan.h"
#include "SecureWipe.h"

namespace kestrel {

CRouterSession* g_pRouterSession = nullptr;

namespace {

// The commands that may change what the router runs or saves: the ones the
// command log records.
bool ChangesSettings(int id) {
    return id == CMD_CONSOLE_INFO || id == CMD_HTTPD_SERVICE || id == CMD_UPNP_USE ||
           id == CMD_SAVE;
}

// What became of a setting (or the save) by its result: a connection that
// had failed before it typed nothing; an error marker or a password prompt
// is a refusal; anything else unanswered may still have reached the router.
CCommandLog::Fate FateOfSetting(int rc, bool connectionFailedBefore) {
    if (connectionFailedBefore) {
        return CCommandLog::Fate::NotSent;
    }
    if (rc == RC_OK) {
        return CCommandLog::Fate::Accepted;
    }
    return rc == RC_ROUTER_ERROR ? CCommandLog::Fate::Refused : CCommandLog::Fate::NoReply;
}

long long NowMs() {
    return CMessageLoop::Current().Clock().NowMs();
}

// Runs a clean-up on every way out of a scope.
template <class CleanUp>
class OnScopeExit {
public:
    explicit OnScopeExit(CleanUp cleanUp) : m_cleanUp(cleanUp) {}
    ~OnScopeExit() { m_cleanUp(); }
    OnScopeExit(const OnScopeExit&) = delete;
    OnScopeExit& operator=(const OnScopeExit&) = delete;

private:
    CleanUp m_cleanUp;
};

}  // namespace

CRouterSession::CRouterSession() {
    // The EUC-JP markers are made from their Shift_JIS spelling once per
    // process, however many sessions are constructed.
    PrepareEucJpPatterns();
}

CRouterSession::~CRouterSession() {
    // A session that goes away leaves no timer behind and no socket open.
    StopResponseTimer();
    ReleaseSocket();
}

// ---- exchange engine -------------------------------------------------------

void CRouterSession::Reset() {
    m_nResult = RC_OK;
    // A timer still running from an earlier connection would end a later
    // exchange with a false time-out: stop it before forgetting its id.
    StopResponseTimer();
    m_nTimerId = 0;
    m_nExchangeState = EXCHANGE_ENDED;
    m_nCommandId = CMD_EMPTY;
    m_connection = ConnectionState{};
    m_command = CommandState{};
    m_page = PageState{};
}

void CRouterSession::StopResponseTimer() {
    if (m_nTimerId != 0 && m_pOwner != nullptr) {
        if (!KillTimer(m_pOwner->GetSafeHwnd(), m_nTimerId)) {
            return;
        }
    }
    m_nTimerId = 0;
}

void CRouterSession::StartResponseTimer() {
    m_nTimerId =
        m_pOwner ? SetTimer(m_pOwner->GetSafeHwnd(), IDT_RESPONSE, IDT_RESPONSE_PERIOD_MS) : 0;
}

void CRouterSession::ArmExchange() {
    m_nResult = RC_OK;
    StopResponseTimer();
    // In the user phase the silence timer runs from the send. In the other
    // phases the reply's silence is timed only once text has arrived; the
    // timer still runs so that a reply that never begins is given up after
    // REPLY_START_LIMIT_MS (see OnResponseTimer).
    StartResponseTimer();
    m_page = PageState{};
    m_page.armedAtMs = NowMs();
    m_page.classifier.Reset(m_szCommand, m_connection.prompt.c_str(), m_connection.promptLearned);
    m_page.echoFinder.Reset(m_command.echoText, m_connection.prompt.c_str());
    m_nExchangeState = EXCHANGE_WAITING;
}

void CRouterSession::EndExchange(int result) {
    m_page.requestWaiting = false;
    m_nResult = result;
    m_nExchangeState = EXCHANGE_ENDED;
    StopResponseTimer();
}

// The first failure is the connection's last event: the socket is closed at
// once, so it neither reads nor reports anything more, and every later
// exchange of this connection ends with this failure without sending.
void CRouterSession::FailConnection(int code) {
    if (m_connection.failure != RC_OK) {
        return;
    }
    m_connection.failure = code;
    StopResponseTimer();
    if (m_pSocket != nullptr) {
        m_pSocket->Stop(SESSION_TAG);
    }
}

bool CRouterSession::IsDiscardedWhileWaiting(UINT message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_COMMAND:
        case WM_SYSCOMMAND:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            return true;
        default:
            return false;
    }
}

int CRouterSession::SendAndWait(const char* text) {
    ++m_nWaitDepth;
    ArmExchange();
    const int length = static_cast<int>(std::strlen(text));
    if (m_connection.failure != RC_OK) {
        // The connection has failed already: nothing can answer.
        EndExchange(m_connection.failure);
    } else if (m_pSocket == nullptr) {
        EndExchange(RC_SEND_FAILED);
    } else if (length > 0 && m_pSocket->SendText(text, length) != RC_OK) {
        // Nothing would ever answer a command that never left.
        FailConnection(RC_SEND_FAILED);
        EndExchange(RC_SEND_FAILED);
    }
    // The log-in's first, empty command sends nothing: the connect may still
    // be running then.
    WaitForExchangeEnd();
    --m_nWaitDepth;
    return m_nResult;
}

// The state is tested after every message: once the exchange has ended the
// wait returns, and what the router still sends is left to the next
// exchange or to the close. Close may destroy the socket while this loop
// runs; nothing here touches it.
void CRouterSession::WaitForExchangeEnd() {
    CMessageLoop& loop = CMessageLoop::Current();
    while (m_nExchangeState == EXCHANGE_WAITING) {
        MSG msg;
        if (!loop.PeekMessage(&msg, false)) {
            if (m_page.requestWaiting) {
                // Everything that has arrived is read and the reply still
                // ends at "Password:": the console waits there.
                EndExchange(RC_OK);
                break;
            }
            loop.WaitMessage();
        } else if (IsDiscardedWhileWaiting(msg.message)) {
            loop.PeekMessage(&msg, true);
        } else {
            loop.PumpMessage();
        }
    }
}

int CRouterSession::RunCommand(int id, std::span<const CommandArg> args) {
    const CommandEntry* entry = FindCommand(id);
    if (entry == nullptr || static_cast<int>(args.size()) != entry->argCount) {
        return RC_GENERAL_ERROR;
    }
    if (!entry->build(m_szCommand, entry->argCount, args.data())) {
        return RC_GENERAL_ERROR;
    }
    BeginCommand(id);
    return SendAndWait(m_szCommand);
}

// A command's reply may come in pages, each its own exchange; what is known
// of the reply as a whole (its echo, an error on a page, its time limit)
// belongs to the command and is kept over the continuations.
void CRouterSession::BeginCommand(int id) {
    m_nCommandId = id;
    if (id == CMD_CONTINUE) {
        return;
    }
    m_command = CommandState{};
    m_command.id = id;
    m_command.startMs = NowMs();
    // Password lines are not echoed, and the empty command types nothing.
    if (id != CMD_PASSWORD && id != CMD_EMPTY) {
        std::memcpy(m_command.echoText, m_szCommand, sizeof m_command.echoText);
    }
    if (ChangesSettings(id)) {
        m_commandLog.Sending(m_szCommand);
    }
}

void CRouterSession::AppendToReply(const char* text, int length) {
    for (int i = 0; i < length; ++i) {
        m_page.reply[m_page.replyLength] = text[i];
        ++m_page.replyLength;
        if (m_page.replyLength + 1 > REPLY_BUFFER_SIZE) {
            // No room for the terminator: the reply is too long. The buffer
            // stays a string for whoever looks at it afterwards.
            m_page.reply[REPLY_BUFFER_SIZE - 1] = '\0';
            EndExchange(RC_GENERAL_ERROR);
            return;
        }
    }
    m_page.reply[m_page.replyLength] = '\0';
}

void CRouterSession::OnDataReady() {
    if (m_pSocket == nullptr) {
        return;
    }
    m_connection.textReceived = true;
    m_commandLog.Reach(CCommandLog::Stage::Connected);
    if (m_nExchangeState != EXCHANGE_WAITING) {
        TakeTextBetweenExchanges(m_pSocket->ReceivedLength());
        return;
    }
    if (PastExchangeLimit()) {
        EndExchange(RC_TIMEOUT);
        return;
    }
    StopResponseTimer();
    AppendToReply(m_pSocket->ReceivedText(), m_pSocket->ReceivedLength());
    if (m_nExchangeState != EXCHANGE_WAITING) {
        return;
    }
    // Each intake looks only at what it brought (and what a marker or the
    // echo cut by the chunk's end needs), so a long reply costs linear time.
    m_page.classifier.Update(m_page.reply, m_page.replyLength);
    if (!m_command.echoSeen) {
        m_page.echoFinder.Update(m_page.reply, m_page.replyLength);
        m_command.echoSeen = m_page.echoFinder.Found();
    }
    // Text before the echo is older than the command: a prompt printed
    // twice, or what was left of an earlier reply, answers nothing.
    if (AwaitsEcho() && !m_command.echoSeen) {
        StartResponseTimer();
        return;
    }
    m_page.requestWaiting = false;
    switch (m_page.classifier.ClassifyWithoutErrors()) {
        case REPLY_PROMPT:
            if (PromptAnswersCommand()) {
                EndWithPrompt();
            } else {
                // Perhaps a notice's prompt: the answer may still come.
                // The silence ends the reply at this prompt if it does not.
                StartResponseTimer();
            }
            break;
        case REPLY_PASSWORD:
            // Answered once everything that has arrived has been read (see
            // WaitForExchangeEnd): more text after it makes it no request.
            m_page.requestWaiting = true;
            StartResponseTimer();
            break;
        case REPLY_MORE:
            // Each page nests one more wait on the stack; a pager that never
            // ends must not exhaust it.
            if (m_nWaitDepth > MAX_CONTINUATIONS) {
                EndExchange(RC_GENERAL_ERROR);
                break;
            }
            NotePage();
            RunCommand(CMD_CONTINUE);
            break;
        default:
            StartResponseTimer();
            break;
    }
}

// Text that no exchange waits for is dropped; a console that keeps talking
// between two exchanges is given up once that text would have filled a
// reply, so that nothing keeps reading it for ever.
void CRouterSession::TakeTextBetweenExchanges(int length) {
    m_page.textBetweenExchanges += length;
    if (m_page.textBetweenExchanges >= REPLY_BUFFER_SIZE) {
        FailConnection(RC_GENERAL_ERROR);
    }
}

// Once the console has echoed the probe, a reply to a typed command is
// complete only after its echo. Passwords, the empty command and the
// pager's space are not echoed.
bool CRouterSession::AwaitsEcho() const {
    return m_connection.echoes && m_nCommandId != CMD_PASSWORD && m_nCommandId != CMD_EMPTY &&
           m_nCommandId != CMD_CONTINUE;
}

// The page that the pager stopped on is gone once the next one is asked
// for: its error marker is remembered for the reply.
void CRouterSession::NotePage() {
    if (m_page.classifier.HoldsErrorMarker()) {
        m_command.errorOnAPage = true;
    }
}

// The limit covers the command with all its pages.
bool CRouterSession::PastExchangeLimit() const {
    return NowMs() - m_command.startMs >= EXCHANGE_LIMIT_MS;
}

// A reply that has not begun is given up REPLY_START_LIMIT_MS after the
// exchange began, or after the connection was established if that came
// later: the connect has a longer limit of its own, which a peer that needs
// several SYNs may use up.
bool CRouterSession::PastFirstTextLimit() const {
    long long start = m_page.armedAtMs;
    if (m_pSocket != nullptr) {
        const long long connectedAt = m_pSocket->ConnectedAtMs();
        if (connectedAt < 0) {
            return false;  // still connecting
        }
        start = std::max(start, connectedAt);
    }
    return NowMs() - start >= REPLY_START_LIMIT_MS;
}

bool CRouterSession::WaitingForFirstText() const {
    return m_connection.phase != PHASE_USER && m_page.replyLength == 0;
}

void CRouterSession::OnResponseTimer() {
    if (m_nExchangeState != EXCHANGE_WAITING) {
        StopResponseTimer();
        return;
    }
    switch (WhatSilenceMeans()) {
        case Silence::KeepWaiting:
            return;
        case Silence::EndsTheReply:
            EndWithPrompt();
            return;
        case Silence::AnswersTheRequest:
            EndExchange(RC_OK);
            return;
        case Silence::GivesUp:
            EndExchange(RC_TIMEOUT);
            return;
    }
}

// A second without text. An answer that ends at a prompt that may have been
// a notice's is complete now; a console still printing its greeting (its
// output ends with a line end) is waited for; otherwise the exchange ends.
CRouterSession::Silence CRouterSession::WhatSilenceMeans() const {
    if (PastExchangeLimit()) {
        return Silence::GivesUp;
    }
    if (m_page.replyLength == 0) {
        if (AwaitsGreeting() && !m_connection.enterPressed && SilentSinceConnect()) {
            return Silence::GivesUp;  // the login presses Enter
        }
        return WaitingForFirstText() && !PastFirstTextLimit() ? Silence::KeepWaiting
                                                              : Silence::GivesUp;
    }
    if (AwaitsEcho() && !m_command.echoSeen) {
        return Silence::GivesUp;
    }
    if (m_page.requestWaiting) {
        // A loop other than the session's own (a menu the user holds open,
        // a window being moved) took the text: the console has waited at
        // its request for a whole second.
        return Silence::AnswersTheRequest;
    }
    if (m_page.classifier.ClassifyWithoutErrors() == REPLY_PROMPT) {
        return Silence::EndsTheReply;
    }
    if (AwaitsGreeting() &&
        console_scan::EndsWithLineEnd(m_page.reply, m_page.reply + m_page.replyLength) &&
        !PastFirstTextLimit()) {
        return Silence::KeepWaiting;
    }
    return Silence::GivesUp;
}

// The greeting before the login password, and the answer to Enter.
bool CRouterSession::AwaitsGreeting() const {
    return m_connection.phase == PHASE_LOGIN && !m_connection.loginPasswordSent &&
           m_nCommandId == CMD_EMPTY;
}

// The connection has been up for a whole silence period and the console
// has said nothing. The timer's tick comes a period after the exchange was
// armed, which was just before the connect ended: a little slack.
bool CRouterSession::SilentSinceConnect() const {
    constexpr long long kTickSlackMs = 100;
    if (m_connection.textReceived || m_pSocket == nullptr || m_pSocket->ConnectedAtMs() < 0) {
        return false;
    }
    return NowMs() - m_pSocket->ConnectedAtMs() >= IDT_RESPONSE_PERIOD_MS - kTickSlackMs;
}

// A prompt answers a typed command only when nothing unexplained stands
// before it; the lines of the login (passwords, Enter) are judged by the
// procedures that send them.
bool CRouterSession::PromptAnswersCommand() const {
    if (m_command.echoText[0] == '\0' || m_command.errorOnAPage) {
        return true;
    }
    // The probe proves the console answers: its echo or the error marker.
    const bool blankAnswers = m_command.id != CMD_DUMMY || m_command.echoSeen;
    return kestrel::PromptAnswersCommand(
        m_page.reply, m_page.replyLength, m_page.classifier.RestStart(),
        m_page.classifier.LastLineStart(), m_connection.prompt.c_str(), m_connection.promptLearned,
        blankAnswers);
}

// An error on any page is the reply's error, not only one on the page that
// ends it.
void CRouterSession::EndWithPrompt() {
    EndExchange(m_command.errorOnAPage || m_page.classifier.ClassifyWithErrors() == REPLY_ERROR
                    ? RC_ROUTER_ERROR
                    : RC_OK);
}

// Only the connection's first failure is told, and only while an exchange
// waits for it; an exchange that has ended keeps its result, and the next
// exchange meets the failure (after "save" there is none).
int CRouterSession::OnSocketError(int code) {
    // A close report the socket posted just before the session let it go
    // arrives after the connection has ended (after a successful save, say):
    // it belongs to no connection and must not tell the user of a failure.
    if (m_pSocket == nullptr || m_connection.failure != RC_OK) {
        return RC_OK;
    }
    if (m_nExchangeState == EXCHANGE_WAITING && m_page.requestWaiting) {
        // The console asked and then went: the request is the reply, and
        // the failure is met when the answer would go out.
        EndExchange(RC_OK);
    }
    const bool waiting = m_nExchangeState == EXCHANGE_WAITING;
    if (code == RC_OK) {
        if (waiting) {
            EndExchange(RC_OK);
        }
        return RC_OK;
    }
    FailConnection(code);
    if (!waiting) {
        return RC_OK;
    }
    EndExchange(code);
    // Some consoles close on a wrong login password; a router that closes
    // before it was asked for one has refused nothing.
    return m_connection.phase == PHASE_LOGIN && m_connection.loginPasswordSent ? RC_LOGIN_REJECTED
                                                                               : code;
}

void CRouterSession::ReleaseSocket() {
    if (m_pSocket != nullptr) {
        m_pSocket->Stop(SESSION_TAG);
        delete m_pSocket;
        m_pSocket = nullptr;
    }
}

void CRouterSession::Close() {
    if (m_bOpening) {
        // A failure told while the opening runs ends its connection here;
        // Open returns that failure when the exchange comes back.
        if (m_nExchangeState == EXCHANGE_WAITING) {
            EndExchange(m_connection.failure != RC_OK ? m_connection.failure
                                                      : RC_CONNECTION_CLOSED);
        }
        FailConnection(RC_CONNECTION_CLOSED);
        ReleaseSocket();
        return;
    }
    if (m_bConnected != 1) {
        return;
    }
    m_bConnected = 0;
    StopResponseTimer();
    ReleaseSocket();
    if (m_pOwner != nullptr) {
        PostMessage(m_pOwner->GetSafeHwnd(), UM_SESSION_STATE, SS_CLOSED, 0);
    }
    m_pOwner = nullptr;
}

// ---- procedures ------------------------------------------------------------

int CRouterSession::Open(CMessageTarget* owner) {
    if (m_bConnected == 1) {
        Close();
    }
    if (g_pSetData == nullptr) {
        return RC_GENERAL_ERROR;
    }
    g_pSetData->LoadParams(m_params);
    const OnScopeExit wipePasswords([this] { WipePasswords(); });
    m_commandLog.Reset();
    m_pSocket = new CTelnetSocket;
    m_pSocket->SetPort(m_nPort);
    m_pSocket->SetConnectTimeout(m_nConnectLimitMs);
    const int started = m_pSocket->Start(SESSION_TAG, CTelnetSocket::KEEP_OPEN_CONNECTION,
                                         m_params.address.c_str(), owner);
    if (started != RC_OK) {
        delete m_pSocket;
        m_pSocket = nullptr;
        return started;
    }
    m_pOwner = owner;
    Reset();
    m_commandLog.Reach(CCommandLog::Stage::Connecting);

    m_bOpening = true;
    const int rc = OpenSteps();
    m_bOpening = false;
    if (rc != RC_OK) {
        return FailOpen(rc);
    }
    if (m_pOwner != nullptr) {
        PostMessage(m_pOwner->GetSafeHwnd(), UM_SESSION_STATE, SS_OPENED, 0);
    }
    m_bConnected = 1;
    return RC_OK;
}

int CRouterSession::OpenSteps() {
    int rc = Login();
    if (rc != RC_OK) {
        return rc;
    }
    m_commandLog.Reach(CCommandLog::Stage::LoggedIn);
    m_connection.phase = PHASE_USER;
    rc = ProbeConsole();
    if (rc != RC_OK) {
        return rc;
    }
    rc = EnterAdministrator();
    if (rc != RC_OK) {
        return rc;
    }
    m_connection.phase = PHASE_ADMIN;
    m_commandLog.Reach(CCommandLog::Stage::Administrator);
    return SetConsoleInfo(0);
}

int CRouterSession::FailOpen(int code) {
    StopResponseTimer();
    ReleaseSocket();
    m_pOwner = nullptr;
    return code;
}

int CRouterSession::BuildFixedCommand(int id) {
    const CommandEntry* entry = FindCommand(id);
    if (entry == nullptr || entry->argCount != 0 ||
        !entry->build(m_szCommand, entry->argCount, entry->args)) {
        return RC_GENERAL_ERROR;
    }
    BeginCommand(id);
    return RC_OK;
}

int CRouterSession::Login() {
    if (BuildFixedCommand(CMD_EMPTY) != RC_OK) {
        return RC_GENERAL_ERROR;
    }
    int rc = SendAndWait(m_szCommand);
    if (rc != RC_OK && rc != RC_TIMEOUT) {
        return rc;
    }
    // The password goes only where the console asks for it: not to its
    // command prompt, not as a user name. A console that waits for
    // something else, or has said nothing for a second (a console server
    // that showed its prompt before we came shows it again), gets Enter,
    // once, as a person would press it.
    if (!ReplyAsksPassword()) {
        rc = PressEnter();
        if (rc != RC_OK && rc != RC_TIMEOUT && rc != RC_ROUTER_ERROR) {
            return rc;
        }
        if (!ReplyAsksPassword()) {
            // A peer that has said nothing at all (a wrong host, a tarpit)
            // has not answered; one that did has asked for no password.
            return m_connection.textReceived ? RC_GENERAL_ERROR : RC_TIMEOUT;
        }
    }
    rc = SendLoginPassword();
    if (rc != RC_OK && rc != RC_ROUTER_ERROR) {
        return rc;
    }
    if (ReplyVerdict() == REPLY_PROMPT) {
        LearnPrompt();
        return RC_OK;
    }
    // Refused: the console gets the password again only when it asks for
    // it again, as a person retrying would, up to three tries in all; the
    // login has failed whatever those tries bring.
    for (int attempt = 0; attempt < 2 && ReplyAsksPassword(); ++attempt) {
        rc = SendLoginPassword();
        if (rc != RC_OK && rc != RC_ROUTER_ERROR) {
            break;
        }
    }
    return RC_LOGIN_REJECTED;
}

int CRouterSession::SendLoginPassword() {
    if (FindCommand(CMD_PASSWORD) == nullptr) {
        return RC_GENERAL_ERROR;
    }
    if (CloseHasArrived()) {
        return m_connection.failure;
    }
    m_connection.loginPasswordSent = true;
    return RunPassword(m_params.loginPassword);
}

// The password reaches the command buffer only: the call's argument points
// at the session's own copy, which WipePasswords clears.
int CRouterSession::RunPassword(const std::string& password) {
    const CommandArg args[] = {{ARG_TEXT, 0, password.c_str()}};
    return RunCommand(CMD_PASSWORD, args);
}

// One empty line, as a person presses Enter at a console that has not
// asked for anything yet.
int CRouterSession::PressEnter() {
    std::memcpy(m_szCommand, "\r", 2);
    BeginCommand(CMD_EMPTY);
    m_connection.enterPressed = true;
    return SendAndWait(m_szCommand);
}

bool CRouterSession::ReplyAsksPassword() const {
    return m_page.classifier.ClassifyWithoutErrors() == REPLY_PASSWORD;
}

// Asked of a prompt other than the one the page was judged with, so the
// reply is read by the documented rule itself.
bool CRouterSession::ReplyEndsWithPrompt(const std::string& prompt) const {
    return ClassifyReplyText(0, m_page.reply, m_szCommand, prompt.c_str(),
                             m_connection.promptLearned) == REPLY_PROMPT;
}

// What has already arrived is taken in before a password goes out: a
// console that asked for the password and closed at once has gone, and is
// sent nothing. The close comes as a few notifications in a row; the
// number taken in is bounded, so that a peer that keeps talking cannot hold
// the opening here.
bool CRouterSession::CloseHasArrived() {
    constexpr int kMaxMessages = 64;
    CMessageLoop& loop = CMessageLoop::Current();
    MSG msg;
    for (int taken = 0;
         m_connection.failure == RC_OK && taken < kMaxMessages && loop.PeekMessage(&msg, false);
         ++taken) {
        if (IsDiscardedWhileWaiting(msg.message)) {
            loop.PeekMessage(&msg, true);
        } else {
            loop.PumpMessage();
        }
    }
    return m_connection.failure != RC_OK || m_pSocket == nullptr;
}

// The prompt ends the reply; it becomes the console's whole last line as
// the terminal shows it (control sequences, such as a screen clear before
// it, taken out), from the start of that line to the end of the reply.
// Notices before it leave their own lines out of it. A line that shows the
// prompt twice or more ("router> router> ") gives one of them.
void CRouterSession::LearnPrompt() {
    const char* end = m_page.reply + m_page.replyLength;
    const int lineStart = LineStartBefore(m_page.reply, end);
    if (lineStart == 0) {
        return;  // no line start before the prompt: it stays as it is
    }
    const std::string line = console_scan::VisibleText(m_page.reply + lineStart, end);
    if (line.size() < m_connection.prompt.size() ||
        line.compare(line.size() - m_connection.prompt.size(), m_connection.prompt.size(),
                     m_connection.prompt) != 0) {
        return;
    }
    m_connection.prompt = LastRepetition(line, m_connection.prompt);
    m_connection.promptLearned = true;
}

// The line is its last piece ending in the prompt's form (the text after
// the second last `form`) repeated, or else the line itself.
std::string CRouterSession::LastRepetition(const std::string& line, const std::string& form) {
    const std::size_t formAt = line.size() - form.size();
    const std::size_t previous = formAt == 0 ? std::string::npos : line.rfind(form, formAt - 1);
    if (previous == std::string::npos) {
        return line;
    }
    const std::string piece = line.substr(previous + form.size());
    if (piece.empty() || line.size() % piece.size() != 0) {
        return line;
    }
    for (std::size_t at = 0; at < line.size(); at += piece.size()) {
        if (line.compare(at, piece.size(), piece) != 0) {
            return line;
        }
    }
    return piece;
}

int CRouterSession::ProbeConsole() {
    if (BuildFixedCommand(CMD_DUMMY) != RC_OK) {
        return RC_GENERAL_ERROR;
    }
    const int rc = SendAndWait(m_szCommand);
    // The echo may be on any page of the reply.
    m_connection.echoes = m_command.echoSeen;
    // The console is expected to refuse the dummy command and come back to
    // its prompt: that proves it answers.
    return rc == RC_OK || rc == RC_ROUTER_ERROR ? RC_OK : rc;
}

int CRouterSession::EnterAdministrator() {
    if (BuildFixedCommand(CMD_ADMINISTRATOR) != RC_OK) {
        return RC_GENERAL_ERROR;
    }
    int rc = SendAndWait(m_szCommand);
    if (rc == RC_ROUTER_ERROR) {
        return RC_ADMIN_BUSY;
    }
    std::string adminPrompt = m_connection.prompt;
    const std::size_t last = adminPrompt.rfind('>');
    if (last != std::string::npos) {
        adminPrompt[last] = '#';
    }
    // A console already in administrator mode shows its administrator
    // prompt and asks nothing; the user prompt, which ends the exchange
    // early, is not that prompt, so this is also looked at after a silence.
    if ((rc == RC_OK || rc == RC_TIMEOUT) && !ReplyAsksPassword() &&
        ReplyEndsWithPrompt(adminPrompt)) {
        m_connection.prompt = adminPrompt;
        return ReplyVerdict() == REPLY_ERROR ? RC_ADMIN_BUSY : RC_OK;
    }
    if (rc != RC_OK) {
        return rc;
    }
    // The administrator password only where the console asks for it.
    if (!ReplyAsksPassword()) {
        return RC_ADMIN_REJECTED;
    }
    m_connection.prompt = adminPrompt;
    if (FindCommand(CMD_PASSWORD) == nullptr) {
        return RC_ADMIN_REJECTED;
    }
    if (CloseHasArrived()) {
        return m_connection.failure != RC_OK ? m_connection.failure : RC_CONNECTION_CLOSED;
    }
    rc = RunPassword(m_params.adminPassword);
    if (m_connection.failure != RC_OK) {
        // The connection failed: that one failure ends the opening.
        return m_connection.failure;
    }
    if (rc != RC_OK && rc != RC_ROUTER_ERROR && rc != RC_TIMEOUT) {
        return RC_ADMIN_REJECTED;
    }
    return ReplyVerdict() == REPLY_PROMPT ? RC_OK : RC_ADMIN_REJECTED;
}

int CRouterSession::RunSetting(int id, std::span<const CommandArg> args) {
    const bool connectionFailed = m_connection.failure != RC_OK || m_pSocket == nullptr;
    int rc = RunCommand(id, args);
    // Only the prompt after a clean reply is success; a password prompt is
    // not the console doing what it was told.
    if (rc == RC_OK && ReplyVerdict() != REPLY_PROMPT) {
        rc = RC_ROUTER_ERROR;
    }
    // The execution ends after a failed setting: the connection is given up
    // at once, so a console that talks on is not read while that is told.
    if (rc != RC_OK) {
        FailConnection(rc);
    }
    m_commandLog.Judged(FateOfSetting(rc, connectionFailed));
    return rc;
}

int CRouterSession::SetConsoleInfo(int choice) {
    const CommandArg args[] = {{ARG_INT, choice, nullptr}};
    return RunSetting(CMD_CONSOLE_INFO, args);
}

int CRouterSession::SetHttpd(int value) {
    const CommandArg args[] = {{ARG_INT, value, nullptr}};
    return RunSetting(CMD_HTTPD_SERVICE, args);
}

int CRouterSession::SetUpnp(int value) {
    const CommandArg args[] = {{ARG_INT, value, nullptr}};
    return RunSetting(CMD_UPNP_USE, args);
}

int CRouterSession::Save() {
    return RunSetting(CMD_SAVE, {});
}

void CRouterSession::WipePasswords() {
    m_params.WipePasswords();
    SecureWipe(m_szCommand, sizeof m_szCommand);
    SecureWipe(m_command.echoText, sizeof m_command.echoText);
}

// ---- vocabulary ------------------------------------------------------------

const CommandEntry* CRouterSession::FindCommand(int id) {
    return FindCommandEntry(id);
}

// After an exchange, the classifier that judged its page gives the verdict:
// the reply is not classified again.
int CRouterSession::ReplyVerdict() const {
    return m_page.classifier.ClassifyWithErrors();
}

}  // namespace kestrel
