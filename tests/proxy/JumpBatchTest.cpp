// kestrel-cli --inventory through a real OpenSSH jump host: the routers
// share one SSH connection (the run's control master), the via and
// proxy_command columns choose each router's way, and Ctrl+C leaves no
// router half-set and no ssh running. No process of the run holds a
// password in its arguments or environment.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BatchFixture.h"
#include "CliProcess.h"
#include "SshJumpHost.h"
#include "TempFile.h"
#include "TestAddress.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using routersim::RouterState;

std::string ReadProcFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every process's arguments and environment, NUL-separated as /proc has them.
std::vector<std::string> AllProcessTexts() {
    std::vector<std::string> texts;
    DIR* proc = ::opendir("/proc");
    for (dirent* entry = ::readdir(proc); entry != nullptr; entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        texts.push_back(ReadProcFile("/proc/" + name + "/cmdline") + '\n' +
                        ReadProcFile("/proc/" + name + "/environ"));
    }
    ::closedir(proc);
    return texts;
}

// The ssh processes that go to this test's jump host.
int SshProcessesTo(const std::string& via) {
    int count = 0;
    for (const std::string& text : AllProcessTexts()) {
        const std::string arguments = text.substr(0, text.find('\n'));
        const std::string program = arguments.substr(0, arguments.find('\0'));
        if (program.size() >= 3 && program.compare(program.size() - 3, 3, "ssh") == 0 &&
            arguments.find(via.substr(0, via.find(':'))) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

class JumpBatchTest : public BatchTest {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "/usr/bin:/bin";
        if (const std::string why = SshJumpHost::WhyItCannotRunHere(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        jumpHost = std::make_unique<SshJumpHost>(TestLoopbackAddress(0), 2222);
        ASSERT_TRUE(jumpHost->Start()) << jumpHost->Error();
        ::setenv("PATH", (jumpHost->BinDir() + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        jumpHost.reset();
    }

    std::unique_ptr<SshJumpHost> jumpHost;
    std::string savedPath;
};

// Twenty routers, twenty ssh -W, one SSH handshake; every router saved.
TEST_F(JumpBatchTest, ManyRoutersShareOneSshConnection) {
    AddRouters(20);
    const TempFile file(InventoryOfAll("on", "off"));
    const CliResult result =
        CliProcess::Run(Args(file.Path(), {"--via", jumpHost->Via(), "--jobs", "20"}), kPasswords);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    for (const Router& router : routers) {
        EXPECT_EQ(router.simulator->Saved(), (RouterState{false, true, false})) << router.address;
    }
    EXPECT_EQ(jumpHost->AcceptedConnections(), 1) << jumpHost->Log();
    EXPECT_EQ(SshProcessesTo(jumpHost->Via()), 0);
}

// A row's via or proxy_command is its own way; an empty one is the
// command line's (here: none, straight to the router).
TEST_F(JumpBatchTest, EachRowGoesItsOwnWay) {
    AddRouters(3);
    const auto row = [this](std::size_t i, const std::string& via, const std::string& proxy) {
        const Router& r = routers.at(i);
        return r.address + ",on,off," + (r.port == 23 ? "" : std::to_string(r.port)) + "," + via +
               ",\"" + proxy + "\"\n";
    };
    const TempFile file("address,httpd,upnp,port,via,proxy_command\n" +
                        row(0, jumpHost->Via(), "") + row(1, "", "exec socat - TCP:%h:%p") +
                        row(2, "", ""));
    const CliResult result = CliProcess::Run(Args(file.Path()), kPasswords);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    for (const Router& router : routers) {
        EXPECT_EQ(router.simulator->Saved(), (RouterState{false, true, false})) << router.address;
    }
    EXPECT_EQ(jumpHost->AcceptedConnections(), 1) << jumpHost->Log();
}

// A jump host that refuses the key: the master cannot start, each router's
// ssh tries on its own, and each router's line and JSON object carry ssh's
// reason after the dialog's message.
TEST_F(JumpBatchTest, EachRouterTellsTheProxysReason) {
    AddRouters(2);
    ASSERT_TRUE(jumpHost->RevokeClientKey());
    const TempFile file(InventoryOfAll("on", "off"));
    const CliResult text =
        CliProcess::Run(Args(file.Path(), {"--via", jumpHost->Via()}), kPasswords);
    ASSERT_TRUE(text.exited) << text.err;
    EXPECT_EQ(text.exitStatus, 8) << text.out << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_GE(lines.size(), 2u) << text.out;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i].rfind(Target(i) + " 通信エラーが発生しました (proxy: ", 0), 0u)
            << lines[i];
        EXPECT_NE(lines[i].find("Permission denied (publickey)"), std::string::npos) << lines[i];
    }
    const CliResult json =
        CliProcess::Run(Args(file.Path(), {"--via", jumpHost->Via(), "--json"}), kPasswords);
    EXPECT_NE(json.out.find("\"proxy_error\":\""), std::string::npos) << json.out;
    EXPECT_EQ(Connections(), 0u);
}

TEST_F(JumpBatchTest, ABadWayInARowIsReportedWithItsLineAndNothingRuns) {
    AddRouters(2);
    const TempFile file("address,httpd,upnp,port,via,proxy_command\n" + routers[0].address +
                        ",on,off,,bad host,\n" + routers[1].address + ",on,off,,," + "nc %h %x\n");
    const CliResult result = CliProcess::Run(Args(file.Path()), kPasswords);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("line 2: a jump host is"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("line 3: unknown key %x"), std::string::npos) << result.err;
    EXPECT_EQ(Connections(), 0u);
    EXPECT_EQ(jumpHost->AcceptedConnections(), 0);
}

// Ctrl+C during a batch through one master: the running routers finish and
// save, no other is touched, and the master and every ssh are gone at the
// end. While it runs, no process holds a password where ps shows it.
TEST_F(JumpBatchTest, CtrlCLeavesNoRouterHalfSetAndNoSshRunning) {
    routersim::Scenario slow = WithPasswords();
    slow.pacing.replyDelay = 100ms;
    AddRouters(6, slow);
    const TempFile file(InventoryOfAll("on", "off"));
    CliProcess cli(Args(file.Path(), {"--via", jumpHost->Via(), "--jobs", "2"}), false);
    ASSERT_TRUE(cli.Start(kPasswords));
    ASSERT_TRUE(WaitForConnections(2));
    for (const std::string& text : AllProcessTexts()) {
        ExpectNoPassword(text);
    }
    EXPECT_GE(SshProcessesTo(jumpHost->Via()), 3);  // the master and two ssh -W
    ASSERT_TRUE(cli.SignalGroup(SIGINT));
    const CliResult result = cli.Wait();

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 130) << result.out << result.err;
    std::size_t saved = 0;
    for (const Router& router : routers) {
        const RouterState state = router.simulator->Saved();
        if (router.simulator->ConnectionCount() == 0) {
            EXPECT_EQ(state, (RouterState{true, true, true})) << router.address;
        } else {
            EXPECT_EQ(state, (RouterState{false, true, false})) << router.address;
            ++saved;
        }
    }
    EXPECT_GE(saved, 2u);
    EXPECT_LT(saved, routers.size());
    EXPECT_EQ(SshProcessesTo(jumpHost->Via()), 0);
    EXPECT_EQ(jumpHost->AcceptedConnections(), 1) << jumpHost->Log();
}

// SIGTERM ends the running routers at once; their ssh -W and the master
// go with them.
TEST_F(JumpBatchTest, SigtermEndsTheMasterAndEverySsh) {
    routersim::Scenario slow = WithPasswords();
    slow.pacing.replyDelay = 200ms;
    AddRouters(4, slow);
    const TempFile file(InventoryOfAll("on", "off"));
    CliProcess cli(Args(file.Path(), {"--via", jumpHost->Via(), "--jobs", "4"}), false);
    ASSERT_TRUE(cli.Start(kPasswords));
    ASSERT_TRUE(WaitForConnections(4));
    ASSERT_EQ(::kill(cli.Pid(), SIGTERM), 0);
    const CliResult result = cli.Wait();

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 143) << result.out << result.err;
    // The master and the ssh -W end on their signal, a moment after the run.
    for (int i = 0; i < 100 && SshProcessesTo(jumpHost->Via()) > 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(SshProcessesTo(jumpHost->Via()), 0);
}

// A batch killed with SIGKILL cannot end anything itself: its control
// master ends by its parent-death signal, and with it the running routers'
// ssh -W, so no ssh outlives the run.
TEST_F(JumpBatchTest, SigkillLeavesNoSshRunning) {
    routersim::Scenario slow = WithPasswords();
    slow.pacing.replyDelay = 200ms;
    AddRouters(2, slow);
    const TempFile file(InventoryOfAll("on", "off"));
    CliProcess cli(Args(file.Path(), {"--via", jumpHost->Via()}), false);
    ASSERT_TRUE(cli.Start(kPasswords));
    ASSERT_TRUE(WaitForConnections(2));
    ASSERT_EQ(::kill(cli.Pid(), SIGKILL), 0);
    (void)cli.Wait();
    for (int i = 0; i < 250 && SshProcessesTo(jumpHost->Via()) > 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(SshProcessesTo(jumpHost->Via()), 0);
}

}  // namespace

}  // namespace kestrel
