#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "TelnetTextDecoder.h"

class FuzzedDataProvider;

namespace kestrel {

// What the console knows when the execution is over.
struct ConsoleTruth {
    // What the last save the console accepted stored: 1 on, 0 off, -1 no
    // accepted setting (or no accepted save).
    int savedHttpd = -1;
    int savedUpnp = -1;
    // Every answer up to the save's complete acceptance was the right one,
    // in a form and at a pace within the client's limits.
    bool wellBehaved = true;
    std::string notWellBehaved;  // the first reason it was not
    // The first rule the client broke: a password where none was asked
    // for, a line after the console had failed the run.
    std::string violation;
    // The longest time the client took from one of its lines (or the
    // connect) to its next line or its close.
    std::int64_t longestTurnMs = 0;
};

// A router's console in the fuzzer's own thread, over real loopback TCP,
// that knows the truth of what it did. The input chooses the console
// (echo form, charset, how it asks for the login password, whether
// "administrator" asks for one, how it welcomes, whether "save" says so)
// and then every answer: its content (the right answer, the error marker,
// a password prompt, the user prompt, silence, a close or a reset, raw
// bytes, a flood of negotiation, endless output, an error on a page) and
// its form (late, in pieces, paged, notices with or without their prompt,
// subnegotiations, the prompt printed again later, a pause before the
// greeting's request, "Password:" as text). It records what it accepted
// and whether it asked for each password, and checks the client's lines
// as they come: none while an answer is still coming within the client's
// limits. Output is written in order, as a console prints it. An empty
// input is the well-behaved console, which any run must get through. Time
// is the fake clock's: the router acts only when the client's loop would
// block.
class ScriptedRouter {
public:
    static constexpr const char* kLoginPassword = "demo-login";
    static constexpr const char* kAdminPassword = "demo-admin";

    ScriptedRouter();
    ~ScriptedRouter();
    ScriptedRouter(const ScriptedRouter&) = delete;
    ScriptedRouter& operator=(const ScriptedRouter&) = delete;

    int Port() const { return m_nPort; }

    // A new execution; the script is read as the router goes.
    void Begin(FuzzedDataProvider& script);
    // Accepts, reads what the client sent, answers, and writes what is due.
    // True when it wrote something.
    bool Act(std::int64_t nowMs);
    // When the next scheduled output is due; -1 when none is.
    std::int64_t NextEventMs() const;
    // Reads what is left after the client has finished: true when the client
    // closed its end (false: its socket is still open).
    bool ClientClosed();

    const ConsoleTruth& Truth() const { return m_truth; }
    const std::vector<std::string>& Lines() const { return m_lines; }
    const std::vector<std::string>& Events() const { return m_events; }
    const std::string& Written() const { return m_written; }

private:
    enum class Kind { Data, Close, Reset, Drip, Stream };
    struct Output {
        std::int64_t dueMs;
        Kind kind;
        std::string bytes;
        std::int64_t periodMs = 0;
        bool endsAnswer = false;     // the last text of the answer to a line
        bool completesSave = false;  // ... and that answer accepted "save"
        int turn = 0;                // the line it answers
        bool trailing = false;       // printed after the answer: its prompt again, a notice
        bool noticePrompt = false;   // ... a notice with the prompt after it
    };
    enum class Stage { UserName, LoginWaitEnter, LoginPassword, Command, AdminPassword, Asked };
    enum class Phase { Login, User, Admin };
    enum class LoginStyle { PasswordFirst, PasswordAfterEnter, NoPassword, UserName };
    // What the client's line is to the console.
    enum class Line { Banner, Login, Probe, Administrator, AdminPassword, Setting, Other };
    enum class Effect {
        None,
        AskPassword,
        LoginAccepted,
        AskAdminPassword,
        AdminAccepted,
        Httpd,
        Upnp,
        Save
    };
    enum class Content {
        Accept,
        Error,
        PasswordPrompt,
        UserPrompt,
        Silence,
        PartialClose,
        PartialReset,
        Raw,
        Flood,
        Drip,
        Stream,
        AcceptThenClose,
        AcceptThenReset,
        PagedError,
        Count
    };
    // The console's right answer to a line.
    struct Reply {
        Line line = Line::Other;
        Effect effect = Effect::None;
        int value = 0;
        bool refusal = false;         // the right answer refuses (a setting in user mode)
        bool endsWithPrompt = false;  // the body ends with the command prompt
        bool greeting = false;        // the answer to Enter before the login password
        std::string typed;            // the line as typed (the echo's text)
        std::string echo;
        std::string body;
    };
    // The rest of a paged answer, written page by page on the pager keys.
    struct Page {
        std::int64_t pauseMs = 0;
        std::string text;
    };
    // What follows the answer's last page.
    struct Finish {
        std::size_t pieceSize = 0;  // 0: the last page at once
        std::int64_t piecePauseMs = 0;
        std::string trailing;  // printed after the answer: its prompt again, a notice
        std::int64_t trailingPauseMs = 0;
        bool trailingNotice = false;
        Kind end = Kind::Data;  // Close or Reset after the answer; Data: none
        bool completesSave = false;
        // Where the last page pauses for over a second, and for how long.
        std::size_t slowAt = 0;
        std::int64_t slowPauseMs = 0;
        bool noticeInAnswer = false;  // a notice without its prompt before the answer's prompt
        bool atNoticePrompt = false;  // what comes before the answer ends with a notice's prompt
    };

    static constexpr std::size_t kMaxWritten = 1 << 20;
    static constexpr std::size_t kMaxLines = 4096;
    static constexpr std::size_t kMaxEvents = 256;

    // Connection and bytes.
    void Accept();
    void Read();
    void TakeByte(unsigned char byte);
    void WriteDue(std::int64_t nowMs, bool& wrote);
    bool WriteBytes(const std::string& bytes, std::size_t& sent);
    void TakeWritten(const std::string& bytes, std::size_t from, std::size_t count);
    void KeepTextTail(const std::string& text);
    void CountPasswordRequest();
    void EndConnection(bool reset);
    void Schedule(std::int64_t afterMs, Kind kind, std::string bytes = {},
                  std::int64_t periodMs = 0);

    // The console.
    void OnLine(const std::string& line);
    void OnPagerKey();
    void CheckLine(const std::string& line);
    void CheckWaited(const std::string& what);
    Reply Banner() const;
    Reply Decide(const std::string& line) const;
    Reply DecideCommand(const std::string& line) const;
    void Respond(const Reply& reply);
    Content ChooseContent();
    bool NoticePromptAhead(const Reply& reply) const;
    bool Applies(Content content, const Reply& reply) const;
    void Apply(const Reply& reply);
    void Refuse(Content content);
    bool FailsRun(Content content, const Reply& reply) const;
    void JudgeContent(Content content, const Reply& reply);
    std::string ShapedBody(Content content, const Reply& reply) const;
    void Deliver(Content content, const Reply& reply);
    void AddNotices(const Reply& reply, bool endsWithPrompt, std::string& echo, std::string& body);
    void AddPasswordText(const Reply& reply, std::string& body);
    void PlanSlowRequest(const Reply& reply, const std::string& body);
    void AddSubnegotiations(const Reply& reply, std::string& echo, std::string& body);
    void PlanPages(std::string& first, std::string& last, bool withError);
    void WriteLastPage(const std::string& text, std::int64_t pauseMs);
    void Partial(const Reply& reply, Kind end);
    void Flood();
    bool ReprintAllowed(const Reply& reply) const;
    bool TrailingNoticeAllowed(const Reply& reply) const;
    bool TypedCommand(const Reply& reply) const;

    // Time and judgement.
    void StartTurn();
    void OnTextWritten();
    void OnAnswerEnd(bool completesSave, int turn);
    void JudgePendingText();
    std::string WhyTheClientMayGo() const;
    bool AnswerStillComing() const;
    std::int64_t NextTextDeadlineMs() const;
    bool InGreeting() const;
    void EndTurn();
    void NotWell(const std::string& why);
    void Violate(const std::string& what);
    void Note(const std::string& event);
    std::int64_t FirstTextLimitMs() const;

    std::string Prompt() const;
    std::string UserPrompt() const;
    std::string ErrorLine() const;
    std::string MoreMarker() const;
    std::string EchoOf(const std::string& typed) const;
    std::string Welcome() const;
    std::string PagerErase(int form) const;
    std::string Notice(const std::string& typed);
    std::string RawText(const std::string& typed);
    std::int64_t Pause();

    int m_listenFd = -1;
    int m_nPort = 0;
    int m_fd = -1;
    FuzzedDataProvider* m_pScript = nullptr;
    std::int64_t m_nowMs = 0;

    // The console, chosen for the connection.
    int m_nEchoForm = 1;  // 0 none; see EchoOf
    int m_nCharset = 0;   // 0 ASCII, 1 Shift_JIS, 2 EUC-JP
    LoginStyle m_loginStyle = LoginStyle::PasswordFirst;
    bool m_bAdminAsksPassword = true;
    std::string m_hostName = "rt";
    int m_nWelcomeForm = 0;   // 0 plain; see Welcome
    bool m_bSaveSays = true;  // "save" prints a line before its prompt

    // The console's state.
    Stage m_stage = Stage::LoginPassword;
    Phase m_phase = Phase::Login;  // the client's phase as its limits see it
    bool m_bAdmin = false;
    bool m_bProbed = false;  // the probe has been answered
    int m_httpd = -1;
    int m_upnp = -1;
    std::deque<Page> m_pages;  // pages still to come, the answer's last one at the back
    Finish m_finish;
    std::string m_promptBefore;  // the prompt when the latest line came
    bool m_bRunFailed = false;   // the console has refused something that ends the run
    bool m_bOutOfStep = false;   // a line came while an earlier answer was being written
    bool m_bSaveDone = false;    // the save's acceptance has been written completely
    int m_nLoginPasswords = 0;

    // Time of the current turn: from a line to the answer's end.
    int m_nTurn = 0;  // lines (and the connect) answered so far
    std::int64_t m_turnStartMs = 0;
    Phase m_turnPhase = Phase::Login;
    Line m_turnLine = Line::Banner;
    bool m_bGreetingTurn = false;    // the banner, or the answer to Enter, before any pager key
    std::int64_t m_partStartMs = 0;  // the line or the latest pager key
    std::int64_t m_lastTextMs = -1;  // -1: no text of the answer yet since the part started
    bool m_bInAnswer = false;
    bool m_bTurnOpen = false;  // a turn started and the client has not acted since

    // The client's bytes: Telnet commands stripped, lines gathered.
    int m_nTelnetState = 0;
    std::string m_line;
    bool m_bAfterCr = false;
    std::vector<std::string> m_lines;

    std::deque<Output> m_outputs;
    std::string m_written;
    TelnetTextDecoder m_decoder;
    // The console text's last bytes, and how long the whole text is.
    std::string m_textTail;
    std::size_t m_nTextLength = 0;
    std::size_t m_nPartTextStart = 0;  // where the text of the line's answer (or page) began
    bool m_bTextEndsLine = false;      // ... and that text ends with a line end and controls only
    std::size_t m_nRequestCountedAt = std::string::npos;  // the last request counted
    int m_nPasswordPrompts = 0;  // password requests the console has left the client at
    int m_nPasswordsSent = 0;    // password lines the client has sent
    std::vector<std::string> m_events;
    ConsoleTruth m_truth;
    bool m_bClientClosed = false;
    bool m_bAccepted = false;    // this execution's connection has come
    bool m_bHalfClosed = false;  // the router has sent the end of its stream
};

}  // namespace kestrel
