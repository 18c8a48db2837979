#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class FuzzedDataProvider;

// A router's console in the fuzzer's own thread, over real loopback TCP, whose
// every answer the fuzz input chooses: after the connect and after each line
// (or pager key) it reads one action from the script: the well-behaved
// answer, that answer late, in pieces, with its prompt printed again later,
// the error marker, a password prompt, silence, a close or a reset (at once
// or after a complete answer), raw bytes, a flood of negotiation, endless
// slow or fast output, or a pager stop. An empty script answers well, so an
// empty input is a successful execution. Time is the fake clock's: the
// router acts only when the client's loop would block.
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

    const std::vector<std::string>& Lines() const { return m_lines; }
    bool SaveReceived() const { return m_nSaveMark != kNoMark; }
    // What the client may have read of the router's output after the router
    // received "save", decoded as console text.
    std::string TextAfterSave() const;
    const std::string& Written() const { return m_written; }

private:
    enum class Kind { Data, Close, Reset, Drip, Stream };
    struct Output {
        std::int64_t dueMs;
        Kind kind;
        std::string bytes;
        std::int64_t periodMs = 0;
    };
    enum class Stage { LoginPassword, Command, AdminPassword, Pager };

    static constexpr std::size_t kNoMark = static_cast<std::size_t>(-1);
    static constexpr std::size_t kMaxWritten = 1 << 20;
    static constexpr std::size_t kMaxLines = 4096;

    void Accept();
    void Read();
    void TakeByte(unsigned char byte);
    void OnLine(const std::string& line);
    void OnPagerKey();
    void Answer(const std::string& wellBehaved, const std::string& echo);
    void WriteDue(std::int64_t nowMs, bool& wrote);
    bool WriteBytes(const std::string& bytes, std::size_t& sent);
    void EndConnection(bool reset);

    std::string WellBehaved(const std::string& line, std::string& echo);
    std::string Prompt() const;
    std::string ErrorLine() const;
    std::string MoreMarker() const;
    std::string RawText();
    std::int64_t Pause();
    void Schedule(std::int64_t afterMs, Kind kind, std::string bytes = {},
                  std::int64_t periodMs = 0);

    int m_listenFd = -1;
    int m_nPort = 0;
    int m_fd = -1;
    FuzzedDataProvider* m_pScript = nullptr;
    std::int64_t m_nowMs = 0;

    // The console's state for this connection.
    bool m_bEchoes = true;
    int m_nCharset = 0;  // 0 ASCII, 1 Shift_JIS, 2 EUC-JP
    Stage m_stage = Stage::LoginPassword;
    Stage m_stageAfterPager = Stage::Command;
    std::string m_pagedRest;
    bool m_bAdmin = false;
    int m_nFailedLogins = 0;

    // The client's bytes: Telnet commands stripped, lines gathered.
    int m_nTelnetState = 0;
    std::string m_line;
    bool m_bAfterCr = false;
    std::vector<std::string> m_lines;

    std::deque<Output> m_outputs;
    std::string m_written;
    std::size_t m_nSaveMark = kNoMark;
    bool m_bClientClosed = false;
    bool m_bAccepted = false;    // this execution's connection has come
    bool m_bHalfClosed = false;  // the router has sent the end of its stream
};
