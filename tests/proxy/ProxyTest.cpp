// kestrel-cli through a proxy command and through a real OpenSSH jump host
// (Debian's sshd, started by the test), against the router simulator: what
// the router received and saved, the message and exit status of every
// failure, the proxy's own last line, and no proxy left running.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "SshJumpHost.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using routersim::RouterState;

// Passwords that appear nowhere else, so finding one anywhere is a leak.
const std::string kLogin = "proxy-login-5v";
const std::string kAdmin = "proxy-admin-8k";
const std::string kNoResponse = "ルータから応答がありません";
const std::string kCommunicationError = "通信エラーが発生しました";

routersim::Scenario WithPasswords() {
    routersim::Scenario scenario;
    scenario.loginPassword = kLogin;
    scenario.adminPassword = kAdmin;
    return scenario;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool ProcessExists(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        router = std::make_unique<routersim::Simulator>(WithPasswords());
        ASSERT_TRUE(router->Start(address, 23)) << router->StartError();
        char pattern[] = "/tmp/kestrel-proxy-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    CliResult RunCli(std::vector<std::string> more, int port = 23) {
        std::vector<std::string> args = {
            "--address",          address,           "--httpd", "on", "--upnp", "off", "--port",
            std::to_string(port), "--password-file", "-"};
        args.insert(args.end(), more.begin(), more.end());
        return CliProcess::Run(args, kLogin + "\n" + kAdmin + "\n");
    }
    void ExpectSaved(const CliResult& result) {
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        ASSERT_TRUE(router->WaitForFinishedConnections(1, 10s));
        const auto transcripts = router->Transcripts();
        ASSERT_EQ(transcripts.size(), 1u);
        EXPECT_EQ(transcripts.front().lines,
                  (std::vector<std::string>{kLogin, "kxdummy", "administrator", kAdmin,
                                            "console info off", "httpd service on", "upnp use off",
                                            "save"}));
        EXPECT_EQ(transcripts.front().saved, (RouterState{false, true, false}));
    }
    // The dialog's message once, then the proxy's last line, exit status 3.
    void ExpectFailure(const CliResult& result, const std::string& message,
                       const std::string& proxyLine) {
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_EQ(result.err.find(message), result.err.rfind(message)) << result.err;
        const std::size_t messageAt = result.err.find(message);
        const std::size_t lineAt = result.err.find("kestrel-cli: proxy: ");
        ASSERT_NE(messageAt, std::string::npos) << result.err;
        ASSERT_NE(lineAt, std::string::npos) << result.err;
        EXPECT_LT(messageAt, lineAt) << result.err;
        const std::string line = result.err.substr(lineAt, result.err.find('\n', lineAt) - lineAt);
        EXPECT_NE(line.find(proxyLine), std::string::npos) << result.err;
        EXPECT_EQ(router->Saved(), (RouterState{true, true, true}));
    }

    const std::string address = TestLoopbackAddress();
    std::unique_ptr<routersim::Simulator> router;
    std::string scratch;
};

// ---- a proxy command --------------------------------------------------------

TEST_F(ProxyTest, ARelayCommandCarriesTheWholeExecution) {
    // %% is a single %, %h the address and %p the port, as OpenSSH reads them.
    ExpectSaved(
        RunCli({"--proxy-command",
                "[ \"$(printf '%%s' ok)\" = ok ] && [ %p = 23 ] && exec socat - TCP:%h:%p"}));
}

// A proxy that takes its time to reach the router (an SSH handshake on a
// busy jump host) is given nothing before the console has spoken: a line
// typed meanwhile would reach the console ahead of its password prompt.
TEST_F(ProxyTest, AProxySlowToConnectIsGivenNothingBeforeTheConsoleSpoke) {
    ExpectSaved(RunCli({"--proxy-command", "sleep 3; exec socat - TCP:%h:%p"}));
}

TEST_F(ProxyTest, TheProxyHoldsNoPasswordInItsArgumentsOrEnvironment) {
    const std::string seen = scratch + "/seen";
    ExpectSaved(RunCli({"--proxy-command", "cat /proc/$$/cmdline /proc/$$/environ > " + seen +
                                               "; exec socat - TCP:%h:%p"}));
    const std::string text = ReadAll(seen);
    ASSERT_NE(text.find(address), std::string::npos) << "the proxy did not run";
    EXPECT_EQ(text.find(kLogin), std::string::npos);
    EXPECT_EQ(text.find(kAdmin), std::string::npos);
}

struct ProxyFailureCase {
    const char* name;
    std::string command;  // %s: the scratch folder
    std::string message;
    std::string proxyLine;
};
void PrintTo(const ProxyFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ProxyFailureTest : public ProxyTest,
                         public ::testing::WithParamInterface<ProxyFailureCase> {};

// Each failure is told once, with the proxy's last word after it, and the
// proxy (and what it started) is gone when kestrel-cli has ended. A proxy
// that never answers is ended by the limit for the console's first text.
TEST_P(ProxyFailureTest, IsToldOnceAndLeavesNoProxyRunning) {
    const ProxyFailureCase& c = GetParam();
    const std::string pidFile = scratch + "/pid";
    const CliResult result = RunCli({"--proxy-command", "echo $$ > " + pidFile + "; " + c.command});
    ExpectFailure(result, c.message, c.proxyLine);
    EXPECT_EQ(router->ConnectionCount(), 0u);
    const pid_t proxy = static_cast<pid_t>(std::atoi(ReadAll(pidFile).c_str()));
    ASSERT_GT(proxy, 0);
    EXPECT_FALSE(ProcessExists(proxy));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ProxyFailureTest,
    ::testing::Values(ProxyFailureCase{"ExitsBeforeTheConsoleSpoke",
                                       "echo 'no route to site' >&2; exit 1", kCommunicationError,
                                       "no route to site"},
                      ProxyFailureCase{"CannotBeFound", "exec kestrel-no-such-proxy %h",
                                       kCommunicationError,
                                       "/bin/sh: 1: exec: kestrel-no-such-proxy: not found"},
                      ProxyFailureCase{"NeverAnswers", "echo 'waiting' >&2; exec sleep 600",
                                       kNoResponse, "waiting"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::string> options;
    std::string reason;  // in standard error
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedProxyTest : public ProxyTest, public ::testing::WithParamInterface<RefusedCase> {};

// A template or a jump host that cannot be read ends the run as a usage
// error before anything starts; a jump host that would read as one of
// ssh's options (or as shell text) is no jump host.
TEST_P(RefusedProxyTest, IsAUsageErrorAndReachesNoRouter) {
    const CliResult result = RunCli(GetParam().options);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
    EXPECT_EQ(router->ConnectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RefusedProxyTest,
    ::testing::Values(
        RefusedCase{"UnknownKey", {"--proxy-command", "nc %h %r"}, "unknown key %r"},
        RefusedCase{"PercentAtTheEnd", {"--proxy-command", "nc %h 100%"}, "a % at the end"},
        RefusedCase{"HostLikeAnOption", {"--via", "-oProxyCommand=touch /tmp/x"}, "a jump host is"},
        RefusedCase{"ShellTextInTheHost", {"--via", "jump;reboot"}, "a jump host is"},
        RefusedCase{"NoHost", {"--via", "admin@"}, "a jump host is"},
        RefusedCase{"PortZero", {"--via", "jump:0"}, "a jump host is"},
        RefusedCase{"PortTooBig", {"--via", "jump:65536"}, "a jump host is"},
        RefusedCase{"BothWays", {"--via", "jump", "--proxy-command", "nc %h %p"}, "excludes"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- an SSH jump host -------------------------------------------------------

class JumpHostTest : public ProxyTest {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "/usr/bin:/bin";
        ProxyTest::SetUp();
        if (const std::string why = SshJumpHost::WhyItCannotRunHere(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        jumpHost = std::make_unique<SshJumpHost>(TestLoopbackAddress(1), 2222);
        ASSERT_TRUE(jumpHost->Start()) << jumpHost->Error();
        ::setenv("PATH", (jumpHost->BinDir() + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        jumpHost.reset();
        ProxyTest::TearDown();
    }

    std::unique_ptr<SshJumpHost> jumpHost;
    std::string savedPath;
};

TEST_F(JumpHostTest, AWholeExecutionGoesThroughTheJumpHost) {
    ExpectSaved(RunCli({"--via", jumpHost->Via()}));
    EXPECT_EQ(jumpHost->AcceptedConnections(), 1) << jumpHost->Log();
}

struct JumpFailureCase {
    const char* name;
    void (*breakIt)(SshJumpHost& jumpHost);
    int port;  // the router's console port asked for
    std::string proxyLine;
};
void PrintTo(const JumpFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class JumpFailureTest : public JumpHostTest,
                        public ::testing::WithParamInterface<JumpFailureCase> {};

// ssh in BatchMode asks nothing and accepts no changed key; every failure of
// the hop is a communication error, with ssh's own reason after it.
TEST_P(JumpFailureTest, IsACommunicationErrorWithSshsReason) {
    const JumpFailureCase& c = GetParam();
    c.breakIt(*jumpHost);
    const auto started = std::chrono::steady_clock::now();
    const CliResult result = RunCli({"--via", jumpHost->Via()}, c.port);
    ExpectFailure(result, kCommunicationError, c.proxyLine);
    EXPECT_EQ(router->ConnectionCount(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, JumpFailureTest,
    ::testing::Values(
        JumpFailureCase{"KeyRefused", [](SshJumpHost& j) { ASSERT_TRUE(j.RevokeClientKey()); }, 23,
                        "Permission denied (publickey)"},
        JumpFailureCase{"HostKeyChanged",
                        [](SshJumpHost& j) { ASSERT_TRUE(j.ChangeHostKey()) << j.Error(); }, 23,
                        "Host key verification failed."},
        JumpFailureCase{"JumpHostDown", [](SshJumpHost& j) { j.Stop(); }, 23, "Connection refused"},
        JumpFailureCase{"RouterDownBehindIt", [](SshJumpHost&) {}, 24, "stdio forwarding failed"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace

}  // namespace kestrel
