// A single run (no --inventory) ended by a signal in the middle of its
// dialogue with the router: with --json it still prints its record, which
// says how far it got, and the router's own record agrees.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BatchFixture.h"
#include "CliProcess.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using routersim::RouterState;
using routersim::Scenario;

struct StopCase {
    const char* name;
    int signal;
    std::chrono::milliseconds after;  // from the connection
};
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class SingleRunSignalTest : public ::testing::TestWithParam<StopCase> {};

// The signal's moment is counted from the connection the simulator sees, not from the start of the
// process, so a slow start does not shift it.
TEST_P(SingleRunSignalTest, PrintsHowFarItGot) {
    const StopCase& c = GetParam();
    Scenario slow = WithPasswords();
    // Each delay stretches the dialogue, so that the waits of the cases, at most 2300 ms, end
    // while it is still going on.
    slow.pacing.replyDelay = 300ms;
    slow.quietSave = true;
    routersim::Simulator router(slow);
    ASSERT_TRUE(router.Start(TestLoopbackAddress(), 23)) << router.StartError();
    CliProcess cli({"--address", TestLoopbackAddress(), "--httpd", "off", "--upnp", "off",
                    "--password-file", "-", "--json"},
                   false);
    ASSERT_TRUE(cli.Start(kPasswords));
    // Polls for at most 500 × 10 ms, about 5 seconds; the assertion after the loop tells a
    // connection from a timeout.
    for (int i = 0; i < 500 && router.ConnectionCount() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(router.ConnectionCount(), 1u);
    std::this_thread::sleep_for(c.after);
    ASSERT_EQ(::kill(cli.Pid(), c.signal), 0);
    const CliResult result = cli.Wait();

    // The program must exit by itself rather than die of the signal, with the status a shell would
    // report: 128 + 15 = 143 for SIGTERM.
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 128 + c.signal);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(ReportMember(lines[0], "outcome"), "\"interrupted\"");
    // The simulator may still be handling the closed connection after the child has exited, so its
    // record is compared only once that has finished.
    ASSERT_TRUE(router.WaitForFinishedConnections(1, 10s));
    ExpectReportMatchesRecord(lines[0], router, RouterState{false, false, false});
    EXPECT_NE(result.err.find("kestrel-cli: ended by a signal\n"), std::string::npos);
    ExpectNoPassword(result.out + result.err);
}

// 100 ms is less than one 300 ms reply delay; 2000 and 2300 ms span six and seven whole ones.
INSTANTIATE_TEST_SUITE_P(Signals, SingleRunSignalTest,
                         ::testing::Values(StopCase{"SigtermAtTheLogin", SIGTERM, 100ms},
                                           StopCase{"SighupAmongTheSettings", SIGHUP, 2000ms},
                                           StopCase{"SigintAmongTheSettings", SIGINT, 2300ms}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

}  // namespace kestrel
