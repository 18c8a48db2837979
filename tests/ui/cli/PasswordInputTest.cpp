// Where kestrel-cli takes the passwords from: a password file that others
// can read is used with a warning; typed on a terminal, on standard input
// or at the prompt, they are never echoed, also not after Ctrl+Z and fg.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "DialogTexts.h"
#include "ShellOnTerminal.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;

const std::string kWarning = "kestrel-cli: warning: users other than its owner can read";

class PasswordInputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(router.Start(address, 23)) << router.StartError(); }
    // Both passwords reached the router where it asks for them.
    void ExpectPasswordsReachedTheRouter() {
        ASSERT_TRUE(router.WaitForFinishedConnections(1, 10s));
        const routersim::Transcript t = router.Transcripts().at(0);
        ASSERT_EQ(t.passwordLines, (std::vector<std::size_t>{0, 3}));
        EXPECT_EQ(t.lines[0], "demo-login");
        EXPECT_EQ(t.lines[3], "demo-admin");
    }
    std::string CommandLine(const std::string& more) const {
        return std::string(KESTREL_CLI_PATH) + " --address " + address + " --httpd on --upnp off" +
               more + "\r";
    }

    const std::string address = TestLoopbackAddress();
    routersim::Simulator router{routersim::Scenario{}};
};

// ---- the password file's permissions ----------------------------------------

struct PermissionCase {
    const char* name;
    mode_t mode;
    bool warned;
};
void PrintTo(const PermissionCase& c, std::ostream* os) {
    *os << c.name;
}

class PermissionTest : public PasswordInputTest,
                       public ::testing::WithParamInterface<PermissionCase> {};

// Warned about, not refused: the execution runs either way.
TEST_P(PermissionTest, WarnsWhenOthersCanReadTheFile) {
    const PermissionCase& c = GetParam();
    char path[] = "/tmp/kestrel-password-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string content = "demo-login\ndemo-admin\n";
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ASSERT_EQ(::fchmod(fd, c.mode), 0);
    ::close(fd);
    const CliResult result = CliProcess::Run(
        {"--address", address, "--httpd", "on", "--upnp", "off", "--password-file", path});
    ::unlink(path);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err.find(kWarning) == 0, c.warned) << result.err;
    if (c.warned) {
        EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
    }
    EXPECT_NE(result.err.find("'httpd service'"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("demo-"), std::string::npos) << result.err;
    ExpectPasswordsReachedTheRouter();
}

INSTANTIATE_TEST_SUITE_P(Modes, PermissionTest,
                         ::testing::Values(PermissionCase{"OwnerOnly", 0600, false},
                                           PermissionCase{"OwnerReadOnly", 0400, false},
                                           PermissionCase{"GroupCanRead", 0640, true},
                                           PermissionCase{"EveryoneCanRead", 0644, true},
                                           PermissionCase{"OthersCanRead", 0604, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- typed on a terminal -------------------------------------------------------

// `--password-file -` with the terminal as standard input reads the two
// lines as the prompt does: not echoed, and echo back on afterwards.
TEST_F(PasswordInputTest, StandardInputThatIsATerminalIsNotEchoed) {
    ShellOnTerminal shell;
    ASSERT_TRUE(shell.Started());
    ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt));
    ASSERT_TRUE(shell.Type(CommandLine(" --password-file -")));
    ASSERT_TRUE(shell.WaitFor("ログインパスワード: ")) << shell.Output();
    EXPECT_FALSE(shell.Echoes());
    ASSERT_TRUE(shell.Type("demo-login\r"));
    ASSERT_TRUE(shell.WaitFor("管理パスワード: ")) << shell.Output();
    EXPECT_FALSE(shell.Echoes());
    ASSERT_TRUE(shell.Type("demo-admin\r"));
    ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt)) << shell.Output();

    EXPECT_TRUE(shell.Echoes());
    EXPECT_EQ(shell.LastExitStatus(), 0) << shell.Output();
    EXPECT_EQ(shell.Output().find("demo-"), std::string::npos) << shell.Output();
    ExpectPasswordsReachedTheRouter();
}

struct StopCase {
    const char* name;
    const char* passwordOption;  // how the command line asks for the passwords
};
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopAtThePromptTest : public PasswordInputTest,
                            public ::testing::WithParamInterface<StopCase> {};

// Ctrl+Z at each prompt gives the shell a terminal that echoes; fg brings
// the prompt back with echo off, and what is then typed is not shown.
TEST_P(StopAtThePromptTest, EchoIsOffAgainAfterFg) {
    ShellOnTerminal shell;
    ASSERT_TRUE(shell.Started());
    ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt));
    ASSERT_TRUE(shell.Type(CommandLine(GetParam().passwordOption)));
    struct Answer {
        const char* prompt;
        const char* typed;
    };
    for (const Answer& answer : {Answer{"ログインパスワード: ", "demo-login\r"},
                                 Answer{"管理パスワード: ", "demo-admin\r"}}) {
        SCOPED_TRACE(answer.prompt);
        ASSERT_TRUE(shell.WaitFor(answer.prompt)) << shell.Output();
        ASSERT_FALSE(shell.Echoes());
        ASSERT_TRUE(shell.Type("\x1a"));  // Ctrl+Z
        ASSERT_TRUE(shell.WaitFor("Stopped")) << shell.Output();
        ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt)) << shell.Output();
        EXPECT_TRUE(shell.Echoes());
        ASSERT_TRUE(shell.Type("fg\r"));
        ASSERT_TRUE(shell.WaitFor(answer.prompt)) << shell.Output();
        EXPECT_FALSE(shell.Echoes());
        ASSERT_TRUE(shell.Type(answer.typed));
    }
    ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt)) << shell.Output();

    EXPECT_TRUE(shell.Echoes());
    EXPECT_EQ(shell.LastExitStatus(), 0) << shell.Output();
    EXPECT_EQ(shell.Output().find("demo-"), std::string::npos) << shell.Output();
    ExpectPasswordsReachedTheRouter();
}

// Ctrl+Z the moment the prompt is on the screen, over and over: now and
// then the stop comes after the prompt was written but before the program
// waits for the line, and fg must bring the prompt back all the same. That
// moment is short; a thousand stops (a fraction of a second) meet it
// nearly always.
TEST_P(StopAtThePromptTest, PromptComesBackAfterAStopRightAfterIt) {
    constexpr int kStops = 1000;
    const std::string prompt = "ログインパスワード: ";
    ShellOnTerminal shell;
    ASSERT_TRUE(shell.Started());
    ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt));
    ASSERT_TRUE(shell.Type(CommandLine(GetParam().passwordOption)));
    ASSERT_TRUE(shell.WaitFor(prompt)) << shell.Output();
    for (int stop = 1; stop <= kStops; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        ASSERT_TRUE(shell.Type("\x1a"));  // Ctrl+Z
        ASSERT_TRUE(shell.WaitFor("Stopped")) << shell.Tail();
        ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt)) << shell.Tail();
        ASSERT_TRUE(shell.Type("fg\r"));
        ASSERT_TRUE(shell.WaitFor(prompt, 5s)) << shell.Tail();
    }
    EXPECT_FALSE(shell.Echoes());
    ASSERT_TRUE(shell.Type("demo-login\r"));
    ASSERT_TRUE(shell.WaitFor("管理パスワード: ")) << shell.Tail();
    ASSERT_TRUE(shell.Type("demo-admin\r"));
    ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt)) << shell.Tail();

    EXPECT_TRUE(shell.Echoes());
    EXPECT_EQ(shell.LastExitStatus(), 0) << shell.Tail();
    EXPECT_EQ(shell.Output().find("demo-"), std::string::npos) << shell.Tail();
    ExpectPasswordsReachedTheRouter();
}

// Started with &, the job is stopped by the terminal when it turns echo
// off; fg then asks once, with echo off.
TEST_P(StopAtThePromptTest, StartedInTheBackgroundAsksOnceAfterFg) {
    const std::string prompt = "ログインパスワード: ";
    ShellOnTerminal shell;
    ASSERT_TRUE(shell.Started());
    ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt));
    ASSERT_TRUE(shell.Type(CommandLine(std::string(GetParam().passwordOption) + " &")));
    ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt)) << shell.Tail();
    bool stopped = false;
    for (int look = 0; look < 200 && !stopped; ++look) {
        std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(shell.Type("jobs\r"));
        ASSERT_TRUE(shell.WaitFor("jobs")) << shell.Tail();
        ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt)) << shell.Tail();
        stopped = shell.Tail().find("Stopped") != std::string::npos;
    }
    ASSERT_TRUE(stopped) << shell.Tail();
    const std::size_t beforeFg = shell.Output().size();
    ASSERT_TRUE(shell.Type("fg\r"));
    ASSERT_TRUE(shell.WaitFor(prompt)) << shell.Tail();
    EXPECT_FALSE(shell.Echoes());
    ASSERT_TRUE(shell.Type("demo-login\r"));
    ASSERT_TRUE(shell.WaitFor("管理パスワード: ")) << shell.Tail();
    ASSERT_TRUE(shell.Type("demo-admin\r"));
    ASSERT_TRUE(shell.WaitFor(ShellOnTerminal::kPrompt)) << shell.Tail();

    const std::string afterFg = shell.Output().substr(beforeFg);
    EXPECT_EQ(afterFg.find(prompt), afterFg.rfind(prompt)) << afterFg;
    EXPECT_TRUE(shell.Echoes());
    EXPECT_EQ(shell.LastExitStatus(), 0) << shell.Tail();
    EXPECT_EQ(shell.Output().find("demo-"), std::string::npos) << shell.Tail();
    ExpectPasswordsReachedTheRouter();
}

INSTANTIATE_TEST_SUITE_P(PasswordSources, StopAtThePromptTest,
                         ::testing::Values(StopCase{"Prompt", ""},
                                           StopCase{"StandardInput", " --password-file -"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

}  // namespace kestrel
