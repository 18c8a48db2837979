// Signals in the middle of a batch of a thousand routers, each a simulator
// of this process that records what it received and saved. A thousand
// children at once load the machine for seconds, so ctest runs this suite
// alone: the suites that time a limit are not run beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BatchFixture.h"
#include "CliProcess.h"
#include "TempFile.h"
#include "TextLines.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using routersim::RouterState;
using routersim::Scenario;

struct SignalsCase {
    const char* name;
    std::vector<int> signals;  // sent to the batch, the second 300 ms after the first
    int exitStatus;
};
void PrintTo(const SignalsCase& c, std::ostream* os) {
    *os << c.name;
}

class ThousandRoutersTest : public BatchTest, public ::testing::WithParamInterface<SignalsCase> {
protected:
    static constexpr std::size_t kRouters = 1000;

    void SetUp() override {
        RaiseOpenFileLimit();
        Scenario distant = WithPasswords();
        distant.pacing.replyDelay = 100ms;
        distant.quietSave = true;
        AddRouters(kRouters, distant);
    }
    // A listener and a connection per router in this process.
    static void RaiseOpenFileLimit() {
        rlimit files{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
        files.rlim_cur = files.rlim_max;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
        ASSERT_GE(files.rlim_cur, 4 * kRouters) << "the hard open-file limit is too low";
    }
};

// SIGTERM or SIGHUP in the middle of --jobs 1000, once or twice: whatever
// ended each router, its report says what reached it, and the router's own
// record agrees. One signal lets every running router finish and save.
TEST_P(ThousandRoutersTest, EveryReportAgreesWithItsRouter) {
    const SignalsCase& c = GetParam();
    TempFile file(InventoryOfAll("off", "off"));
    CliProcess cli(Args(file.Path(), {"--jobs", "1000", "--json"}), false);
    ASSERT_TRUE(cli.Start(kPasswords));
    ASSERT_TRUE(WaitForConnections(kRouters / 5));
    for (std::size_t i = 0; i < c.signals.size(); ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(300ms);
        }
        ASSERT_EQ(::kill(cli.Pid(), c.signals[i]), 0);
    }
    const CliResult result = cli.Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), kRouters + 1) << result.err;
    const RouterState asked{false, false, false};
    std::size_t interrupted = 0;
    for (std::size_t i = 0; i < kRouters; ++i) {
        const Router& router = routers[i];
        ASSERT_TRUE(
            router.simulator->WaitForFinishedConnections(router.simulator->ConnectionCount(), 20s));
        ExpectReportMatchesRecord(lines[i], *router.simulator, asked);
        const std::string kind = ReportMember(lines[i], "class");
        interrupted += kind == "\"interrupted\"" ? 1 : 0;
        if (c.signals.size() == 1) {
            EXPECT_TRUE(kind == "\"ok\"" || kind == "\"not_started\"") << lines[i];
        }
    }
    if (c.signals.size() > 1) {
        EXPECT_GT(interrupted, 0u);
    }
    EXPECT_EQ(lines.back().rfind("{\"summary\":", 0), 0u);
    ExpectNoPassword(result.out + result.err);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ThousandRoutersTest,
    ::testing::Values(SignalsCase{"Sigterm", {SIGTERM}, 128 + SIGTERM},
                      SignalsCase{"Sighup", {SIGHUP}, 128 + SIGHUP},
                      SignalsCase{"SigtermThenSighup", {SIGTERM, SIGHUP}, 128 + SIGTERM}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

}  // namespace kestrel
