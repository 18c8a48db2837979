#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "routersim/ConfigStore.h"
#include "routersim/ConsoleTexts.h"
#include "routersim/LineReader.h"
#include "routersim/Scenario.h"

namespace kestrel {

namespace routersim {

// The router's console dialogue for one connection, without any transport:
// typed bytes in, console text out. It logs in, runs the commands, pages long
// output and plays the scenario's console faults. Telnet is handled outside.
class Console {
public:
    enum class End { None, Close, Reset };

    // What the console answers to one typed byte.
    struct Reply {
        Reply() = default;
        Reply(std::string text, End ending = End::None) : output(std::move(text)), end(ending) {}

        std::string output;
        End end = End::None;  // the connection is to end after `output`
        // Waited before `output` is written (a slow pager, a busy console).
        std::chrono::milliseconds delay{0};
        // The first `echoed` bytes of `output` (the echo) are written at
        // once, the rest `restDelay` after them (0: all together).
        std::size_t echoed = 0;
        std::chrono::milliseconds restDelay{0};
        // Sent `laterDelay` after `output`, before the next input is read.
        std::string later;
        std::chrono::milliseconds laterDelay{0};
        bool endless = false;  // `output` is followed by the scenario's endless output
    };

    Console(const Scenario& scenario, ConfigStore& config);

    // The console's first text is the greeting and banner lines, then what
    // asks for the first input: "Password:", the user-name prompt, or the
    // session's first prompt when no password is asked.
    std::string Greeting() const;
    std::string FirstRequest() const;
    Reply OnData(char byte);

    // What the console shows while it waits for input now: the prompt,
    // "Password:", the user-name prompt or the pager's marker.
    std::string InputRequest() const;
    // Whether the login is over: the session's first prompt has been given
    // in a reply (or in the opening, when no password is asked).
    bool LoggedIn() const { return m_loggedIn; }

    const std::vector<std::string>& Lines() const { return m_lines; }
    const std::vector<std::size_t>& PasswordLines() const { return m_passwordLines; }
    bool Truncated() const { return m_truncated; }

private:
    enum class Stage { UserName, LoginPassword, Command, AdminPassword, Pager };

    // Recording stops here, so that a flooding client costs bounded memory.
    static constexpr std::size_t kMaxLines = 65536;
    static constexpr std::size_t kMaxRecordedBytes = 1 << 20;
    static constexpr int kLoginAttempts = 3;

    Reply OnLine(std::string line);
    Reply OnTypedLine(const std::string& line);
    Reply OnUserName(const std::string& line);
    Reply OnLoginPassword(const std::string& line);
    Reply OnAdminPassword(const std::string& line);
    Reply OnCommand(const std::string& line);
    Reply OnPagerKey(char key);

    // The reply to a command after its echo, as pages; sets `end` for "exit".
    std::vector<std::string> Execute(const std::string& line, End& end);
    std::vector<std::string> ShowConfig();
    std::string EnterAdministrator();
    std::string ChangeSetting(const std::string& line);
    std::string StartPager(std::vector<std::string> pages);
    // What goes before each page a space asks for.
    std::string PageBreak() const;
    std::vector<std::string> PagesWithError() const;
    std::string Echo(const std::string& line) const;
    // The scenario's notices for the reply to `line`.
    void AddNoticesBefore(const std::string& line, Reply& reply) const;
    std::string NoticesAfterEcho(const std::string& line) const;
    void AddNoticesAfter(const std::string& line, Reply& reply) const;
    // The pauses a command's reply takes after its echo (`echoEnd`) or
    // after the notices that follow the echo (`noticeEnd`).
    void AddPausesAfterEcho(const std::string& line, Reply& reply, std::size_t echoEnd,
                            std::size_t noticeEnd) const;
    std::chrono::milliseconds SlowCommandDelay(const std::string& line) const;
    // Moves what follows the first `keep` bytes of the output to `later`,
    // written `pause` after it.
    static void Split(Reply& reply, std::size_t keep, std::chrono::milliseconds pause);
    std::string NextPage();
    std::string LargeReplyText() const;

    // What the console prints when it waits for input at `stage`.
    std::string Ask(Stage stage) const;
    std::string Prompt() const;
    // The prompt that ends the login, with the scenario's welcome lines and
    // its oddities of the first prompt.
    std::string FirstPrompt() const;
    std::string ErrorLine(const char* message) const;
    std::string Injected(InjectPoint point, const std::string& command) const;
    End DropEnd() const;
    void Record(std::string line, bool password);

    const Scenario& m_scenario;
    ConfigStore& m_config;
    const ConsoleTexts& m_texts;
    LineReader m_reader;
    Stage m_stage;
    bool m_admin = false;
    bool m_loggedIn = false;
    int m_failedLogins = 0;

    // Pager: the pages still to show, and the stage that follows them.
    std::vector<std::string> m_pages;
    std::size_t m_page = 0;
    std::size_t m_extraPages = 0;
    Stage m_stageAfterPager = Stage::Command;

    std::vector<std::string> m_lines;
    std::vector<std::size_t> m_passwordLines;
    std::size_t m_recordedBytes = 0;
    bool m_truncated = false;
};

}  // namespace routersim

}  // namespace kestrel
