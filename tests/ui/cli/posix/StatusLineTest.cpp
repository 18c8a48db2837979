// A single run's status line: on a terminal it tells where the run is while
// it waits for the router, and it is gone before the outcome's message.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "BatchFixture.h"
#include "CliProcess.h"
#include "TempFile.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using routersim::Scenario;

const std::string kErase = "\r\033[K";

class StatusLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Scenario slow = WithPasswords();
        slow.pacing.replyDelay = 150ms;
        slow.quietSave = true;
        router = std::make_unique<routersim::Simulator>(slow);
        ASSERT_TRUE(router->Start(TestLoopbackAddress(), 23)) << router->StartError();
    }
    std::vector<std::string> Args(std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {
            "--address", TestLoopbackAddress(), "--httpd",       "off", "--upnp",
            "on",        "--password-file",     passwords.Path()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::unique_ptr<routersim::Simulator> router;
    TempFile passwords{kPasswords};
};

// Each step is shown in turn, in place, and erased before the message,
// which is then exactly what it is without a terminal.
TEST_F(StatusLineTest, ShowsEachStepAndIsErasedBeforeTheMessage) {
    CliProcess cli(Args(), true);
    cli.ErrorsToTerminal();
    ASSERT_TRUE(cli.Start(""));
    ASSERT_TRUE(cli.ReadTerminalUntil("設定しました。"));
    const CliResult result = cli.Wait();
    cli.ReadTerminalUntil("\x01 not there", 300ms);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    const std::string& terminal = cli.TerminalOutput();
    std::size_t at = 0;
    for (const char* step :
         {"connecting to ", "logging in ...", "entering administrator mode ...",
          "console info off ...", "httpd service off ...", "upnp use on ...", "saving ..."}) {
        const std::size_t found = terminal.find(kErase + "kestrel-cli: " + step, at);
        ASSERT_NE(found, std::string::npos) << step << " in " << terminal;
        at = found + 1;
    }
    const std::size_t message = terminal.find("'httpd service'", at);
    ASSERT_NE(message, std::string::npos) << terminal;
    EXPECT_EQ(terminal.rfind(kErase, message), message - kErase.size()) << terminal;
    EXPECT_EQ(terminal.find("kestrel-cli: ", message), std::string::npos) << terminal;
    ExpectNoPassword(terminal);
}

// --json wants standard error for people without anything drawn on it.
TEST_F(StatusLineTest, NoneWithJson) {
    CliProcess cli(Args({"--json"}), true);
    cli.ErrorsToTerminal();
    ASSERT_TRUE(cli.Start(""));
    const CliResult result = cli.Wait();
    cli.ReadTerminalUntil("\x01 not there", 300ms);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(cli.TerminalOutput().find("kestrel-cli: "), std::string::npos)
        << cli.TerminalOutput();
}

}  // namespace

}  // namespace kestrel
