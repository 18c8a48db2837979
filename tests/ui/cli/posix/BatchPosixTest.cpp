// kestrel-cli --inventory seen from POSIX: its children watched through
// /proc (Linux), Ctrl+C as a terminal sends it (a signal to the process
// group), the other signals, and the pseudo-terminal of the progress line.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BatchFixture.h"
#include "CliProcess.h"
#include "TempFile.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using routersim::RouterState;
using routersim::Scenario;

// The children of a process, from /proc.
std::string ReadProcFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::istringstream list(ReadProcFile("/proc/" + std::to_string(pid) + "/task/" +
                                         std::to_string(pid) + "/children"));
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;) {
        children.push_back(child);
    }
    return children;
}

bool ProcessGone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// ---- how many at once, and what the children are given ------------------------

// Never more children than --jobs, and --jobs of them while there is work;
// no child has a password in its arguments or its environment.
TEST_F(BatchTest, RunsAtMostJobsChildrenWithoutPasswordsInTheirArguments) {
    Scenario slow = WithPasswords();
    slow.pacing.replyDelay = 30ms;
    AddRouters(6, slow);
    TempFile file(InventoryOfAll("off", "off"));
    CliProcess cli(Args(file.Path(), {"--jobs", "2"}), false);
    ASSERT_TRUE(cli.Start(kPasswords));

    std::size_t most = 0;
    std::set<pid_t> seen;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<pid_t> children = ChildrenOf(cli.Pid());
        most = std::max(most, children.size());
        for (const pid_t child : children) {
            // A router's child once it runs its own program (not a fresh
            // clone of the batch, nor a sanitizer's helper at its end).
            const std::string base = "/proc/" + std::to_string(child);
            const std::string arguments = ReadProcFile(base + "/cmdline");
            if (arguments.find("--address=") != std::string::npos && seen.insert(child).second) {
                ExpectNoPassword(arguments);
                ExpectNoPassword(ReadProcFile(base + "/environ"));
            }
        }
        if (seen.size() >= routers.size() && children.empty()) {
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    const CliResult result = cli.Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(most, 2u);
    EXPECT_EQ(seen.size(), routers.size());
    for (const Router& router : routers) {
        EXPECT_EQ(router.simulator->Saved(), (RouterState{false, false, false}));
    }
}

struct OpenFilesCase {
    const char* name;
    unsigned long soft;
    unsigned long hard;
    std::size_t mostAtOnce;  // the children that may run at once
    std::string err;
};
void PrintTo(const OpenFilesCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenFilesTest : public BatchTest, public ::testing::WithParamInterface<OpenFilesCase> {};

// Each running router holds a pipe in the batch. A soft limit below what
// --jobs needs is raised to the hard one; a hard limit too low for them
// all runs fewer at once, says so once, and every router still succeeds.
TEST_P(OpenFilesTest, RunsNoMoreAtOnceThanTheDescriptorsAllow) {
    const OpenFilesCase& c = GetParam();
    Scenario slow = WithPasswords();
    slow.pacing.replyDelay = 30ms;
    AddRouters(24, slow);
    TempFile file(InventoryOfAll("off", "off"));
    CliProcess cli(Args(file.Path(), {"--jobs", "24"}), false);
    cli.LimitOpenFiles(c.soft, c.hard);
    ASSERT_TRUE(cli.Start(kPasswords));
    std::size_t most = 0;
    // Until every router has been reached, or a few seconds (some failed).
    for (int i = 0; i < 5000 && Connections() < routers.size(); ++i) {
        most = std::max(most, ChildrenOf(cli.Pid()).size());
        std::this_thread::sleep_for(1ms);
    }
    const CliResult result = cli.Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(result.err, c.err);
    EXPECT_LE(most, c.mostAtOnce);
    for (const Router& router : routers) {
        EXPECT_EQ(router.simulator->Saved(), (RouterState{false, false, false}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, OpenFilesTest,
    ::testing::Values(OpenFilesCase{"SoftLimitRaised", 16, 4096, 24, ""},
                      OpenFilesCase{"HardLimitTooLow", 48, 48, 16,
                                    "kestrel-cli: running at most 16 routers at once: the "
                                    "open-file limit is 48\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Ctrl+C ----------------------------------------------------------------------------

// Slow routers, two at a time, and Ctrl+C as the terminal sends it: to the
// whole foreground process group, once both are in the middle of their
// dialogue.
class InterruptTest : public BatchTest {
protected:
    void StartSlowRun(std::chrono::milliseconds delay) {
        Scenario slow = WithPasswords();
        slow.pacing.replyDelay = delay;
        AddRouters(4, slow);
        file = std::make_unique<TempFile>(kHeader + Row(0, "off", "off") + Row(1, "off", "off") +
                                          Row(2, "off", "off") + Row(3, "off", "off"));
        cli = std::make_unique<CliProcess>(Args(file->Path(), {"--jobs", "2"}), false);
        ASSERT_TRUE(cli->Start(kPasswords));
        ASSERT_TRUE(WaitForConnections(2));
        children = ChildrenOf(cli->Pid());
        ASSERT_EQ(children.size(), 2u);
    }

    std::unique_ptr<TempFile> file;
    std::unique_ptr<CliProcess> cli;
    std::vector<pid_t> children;
};

// The running routers finish and save; the others are never contacted.
TEST_F(InterruptTest, FirstCtrlCLetsTheRunningFinishAndStartsNoMore) {
    StartSlowRun(100ms);
    ASSERT_TRUE(cli->SignalGroup(SIGINT));
    const CliResult result = cli->Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 130);
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{Target(0) + " OK", Target(1) + " OK",
                                        Target(2) + " not started (interrupted)",
                                        Target(3) + " not started (interrupted)",
                                        "4 routers: 2 OK, 0 failed, 2 not started (interrupted)"}));
    EXPECT_NE(result.err.find("stopping"), std::string::npos) << result.err;
    EXPECT_EQ(routers[0].simulator->Saved(), (RouterState{false, false, false}));
    EXPECT_EQ(routers[1].simulator->Saved(), (RouterState{false, false, false}));
    EXPECT_EQ(routers[2].simulator->ConnectionCount(), 0u);
    EXPECT_EQ(routers[3].simulator->ConnectionCount(), 0u);
}

// The second Ctrl+C ends the running children before they save; none of
// them outlives the run, and each says how far it got.
TEST_F(InterruptTest, SecondCtrlCEndsTheRunningChildren) {
    StartSlowRun(400ms);
    ASSERT_TRUE(cli->SignalGroup(SIGINT));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(cli->SignalGroup(SIGINT));
    const CliResult result = cli->Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 130);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 6u) << result.out;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i].rfind(Target(i) + " ended while it ran (interrupted) [reached ", 0), 0u)
            << lines[i];
    }
    EXPECT_EQ(lines[2], Target(2) + " not started (interrupted)");
    EXPECT_EQ(lines[3], Target(3) + " not started (interrupted)");
    EXPECT_EQ(lines[4], "4 routers: 0 OK, 2 failed, 2 not started (interrupted)");
    EXPECT_EQ(lines[5], "  2 ended while it ran (interrupted)");
    for (const pid_t child : children) {
        EXPECT_TRUE(ProcessGone(child)) << child;
    }
    for (const Router& router : routers) {
        EXPECT_EQ(router.simulator->Saved(), kFactory);
    }
}

class TerminationTest : public InterruptTest, public ::testing::WithParamInterface<int> {};

// Ended from outside (kill, a closed terminal): as the first Ctrl+C, no more
// routers start and the running ones finish and save; the summary is
// printed, and the exit status is the one a shell gives a program the
// signal ended (143 for SIGTERM, 129 for SIGHUP).
TEST_P(TerminationTest, StopsTheRunAsTheFirstCtrlCDoes) {
    const int signal = GetParam();
    StartSlowRun(100ms);
    ASSERT_TRUE(::kill(cli->Pid(), signal) == 0);
    const CliResult result = cli->Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 128 + signal);
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{Target(0) + " OK", Target(1) + " OK",
                                        Target(2) + " not started (interrupted)",
                                        Target(3) + " not started (interrupted)",
                                        "4 routers: 2 OK, 0 failed, 2 not started (interrupted)"}));
    EXPECT_EQ(routers[0].simulator->Saved(), (RouterState{false, false, false}));
    EXPECT_EQ(routers[1].simulator->Saved(), (RouterState{false, false, false}));
    EXPECT_EQ(routers[2].simulator->ConnectionCount(), 0u);
    EXPECT_EQ(routers[3].simulator->ConnectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& p) { return p.param == SIGTERM ? "Sigterm" : "Sighup"; });

// SIGKILL cannot be caught: the children running then are left to finish
// their routers on their own, and no more are started.
TEST_F(InterruptTest, SigkillLeavesTheRunningChildrenToFinish) {
    StartSlowRun(100ms);
    ASSERT_TRUE(::kill(cli->Pid(), SIGKILL) == 0);
    const CliResult result = cli->Wait();

    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGKILL);
    ASSERT_TRUE(routers[0].simulator->WaitForFinishedConnections(1, 20s));
    ASSERT_TRUE(routers[1].simulator->WaitForFinishedConnections(1, 20s));
    EXPECT_EQ(routers[0].simulator->Saved(), (RouterState{false, false, false}));
    EXPECT_EQ(routers[1].simulator->Saved(), (RouterState{false, false, false}));
    EXPECT_EQ(routers[2].simulator->ConnectionCount(), 0u);
    EXPECT_EQ(routers[3].simulator->ConnectionCount(), 0u);
}

// ---- on a terminal ----------------------------------------------------------------------

// The progress line goes to the terminal and rewrites itself; it is erased
// at the end, so the terminal is left clean. Standard output, not a
// terminal here, gets only the plain results.
TEST_F(BatchTest, ProgressLineOnATerminal) {
    Scenario slow = WithPasswords();
    slow.pacing.replyDelay = 20ms;
    AddRouters(3, slow);
    TempFile file(kHeader + Row(0, "on", "on") + Row(1, "on", "on") + Row(2, "on", "on"));
    CliProcess cli({"--inventory", file.Path(), "--jobs", "1"}, true);
    cli.ErrorsToTerminal();
    ASSERT_TRUE(cli.Start(""));
    ASSERT_TRUE(cli.ReadTerminalUntil("ログインパスワード: "));
    ASSERT_TRUE(cli.TypeOnTerminal(kLogin + "\r"));
    ASSERT_TRUE(cli.ReadTerminalUntil("管理パスワード: "));
    ASSERT_TRUE(cli.TypeOnTerminal(kAdmin + "\r"));
    ASSERT_TRUE(cli.ReadTerminalUntil("3/3 done, 3 OK, 0 failed"));
    const CliResult result = cli.Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, Target(0) + " OK\n" + Target(1) + " OK\n" + Target(2) + " OK\n" +
                              "3 routers: 3 OK, 0 failed\n");
    // The child has ended: everything it wrote is waiting on the terminal.
    // Take it all (the text looked for never comes; the wait is bounded).
    cli.ReadTerminalUntil("\x01 not there", 500ms);
    const std::string& terminal = cli.TerminalOutput();
    const std::size_t first = terminal.find("\r1/3 done, 1 OK, 0 failed, 0:0");
    ASSERT_NE(first, std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" elapsed, about 0:0", first), std::string::npos) << terminal;
    EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\033[K");
    ExpectNoPassword(terminal);
}

// Every progress line the terminal got, without its controls: what comes
// between a carriage return and an erase to the end of the line (a line
// break in between makes it an ordinary line ended in CR LF).
std::vector<std::string> ProgressLines(const std::string& terminal) {
    std::vector<std::string> lines;
    for (std::size_t at = terminal.find('\r'); at != std::string::npos;
         at = terminal.find('\r', at + 1)) {
        const std::size_t end = terminal.find("\033[K", at);
        const std::size_t lineEnd = terminal.find('\n', at);
        if (end != std::string::npos && (lineEnd == std::string::npos || end < lineEnd)) {
            lines.push_back(terminal.substr(at + 1, end - at - 1));
        }
    }
    return lines;
}

// On a terminal 40 columns wide the line is shortened a whole part at a
// time and never wraps; the first Ctrl+C typed there shows at once, before
// any router has ended, that the run waits for the running ones.
TEST_F(BatchTest, ProgressLineFitsTheTerminalAndTellsOfTheWaitAtOnce) {
    Scenario slow = WithPasswords();
    slow.pacing.replyDelay = 150ms;
    AddRouters(4, slow);
    TempFile file(kHeader + Row(0, "on", "on") + Row(1, "on", "on") + Row(2, "on", "on") +
                  Row(3, "on", "on"));
    CliProcess cli({"--inventory", file.Path(), "--jobs", "2"}, true);
    cli.ErrorsToTerminal();
    ASSERT_TRUE(cli.Start(""));
    ASSERT_TRUE(cli.SetTerminalWidth(40));
    ASSERT_TRUE(cli.ReadTerminalUntil("ログインパスワード: "));
    ASSERT_TRUE(cli.TypeOnTerminal(kLogin + "\r"));
    ASSERT_TRUE(cli.ReadTerminalUntil("管理パスワード: "));
    ASSERT_TRUE(cli.TypeOnTerminal(kAdmin + "\r"));
    ASSERT_TRUE(WaitForConnections(2));
    ASSERT_TRUE(cli.TypeOnTerminal("\x03"));
    EXPECT_TRUE(cli.ReadTerminalUntil("\r0/4 done, waiting for 2 running routers\033[K"))
        << cli.TerminalOutput();
    const CliResult result = cli.Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 130);
    cli.ReadTerminalUntil("\x01 not there", 500ms);
    const std::vector<std::string> lines = ProgressLines(cli.TerminalOutput());
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), 40u) << line;
        EXPECT_TRUE(line.empty() || line.find("/4") != std::string::npos) << line;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2/4 done, waiting for 0 running routers"),
              lines.end());
}

}  // namespace

}  // namespace kestrel
