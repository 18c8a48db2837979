// What the dialog tells the user when the network, not the router's
// console, ends an execution: a router that resets the connection, and a
// network that cannot be reached at all.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "DialogTexts.h"
#include "MainDialogHarness.h"
#include "ResultCodes.h"
#include "ScriptedPeer.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace {

using namespace dialog_texts;
using Clock = std::chrono::steady_clock;

// Well inside the session's own limits (15 s for a reply that never
// begins), which a reset that is not told would run into.
constexpr auto kPromptly = std::chrono::seconds(10);

struct Told {
    bool ended = false;  // the execution ended and the dialog is idle again
    std::vector<std::string> messages;
    int result = 0;
    Clock::duration took{};
};

// One press of 実行 on a dialog whose earlier messages are left out.
Told RunOnce(MainDialogHarness& h, const std::string& address) {
    const std::size_t before = h.ws.MessageTexts().size();
    const auto start = Clock::now();
    h.Fill(address, "demo-login", "demo-admin");
    Told told;
    told.ended = h.Execute();
    told.took = Clock::now() - start;
    const std::vector<std::string> all = h.ws.MessageTexts();
    told.messages.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    told.result = h.dialog.Outcome().result;
    return told;
}

// A router that ends the connection as soon as it has accepted it.
Told RunAgainstPeerThatEnds(MainDialogHarness& h, bool reset) {
    const std::string address = TestLoopbackAddress(reset ? 1 : 0);
    ScriptedPeer peer(address);
    peer.Run([reset](ScriptedPeer& p) { reset ? p.Reset() : p.Close(); });
    return RunOnce(h, address);
}

// A reset is told at once, with the message a close gets at the same point.
TEST(NetworkOutcomeTest, ResetRightAfterAcceptingIsToldLikeAClose) {
    MainDialogHarness h;
    const Told closed = RunAgainstPeerThatEnds(h, false);
    const Told reset = RunAgainstPeerThatEnds(h, true);
    ASSERT_TRUE(closed.ended && reset.ended);
    ASSERT_EQ(closed.messages.size(), 1u);
    EXPECT_EQ(reset.messages, closed.messages);
    EXPECT_EQ(reset.result, closed.result);
    EXPECT_LT(reset.took, kPromptly);
}

// Option requests by the thousand, then a reset: every answer after the
// reset fails to go out, and the user still hears of it once.
TEST(NetworkOutcomeTest, FloodOfRequestsThenAResetIsToldOnce) {
    MainDialogHarness h;
    const std::string address = TestLoopbackAddress();
    ScriptedPeer peer(address);
    peer.Run([](ScriptedPeer& p) {
        std::string flood;
        for (int i = 0; i < 12000; ++i) {
            flood += std::string{'\xFF', '\xFD', '\x18'};  // IAC DO TERMINAL-TYPE
        }
        p.Send(flood);
        p.Reset();
    });
    const Told told = RunOnce(h, address);
    ASSERT_TRUE(told.ended);
    EXPECT_EQ(told.messages.size(), 1u);
    EXPECT_LT(told.took, kPromptly);
}

Told RunAgainstRouterThatEndsAtHttpd(MainDialogHarness& h, bool reset) {
    routersim::Scenario scenario;
    scenario.drop.point = routersim::DropPoint::AfterCommand;
    scenario.drop.command = "httpd service off";
    scenario.drop.reset = reset;
    routersim::Simulator router(scenario);
    const std::string address = TestLoopbackAddress(reset ? 3 : 2);
    EXPECT_TRUE(router.Start(address, 23)) << router.StartError();
    return RunOnce(h, address);
}

TEST(NetworkOutcomeTest, ResetDuringASettingIsToldLikeAClose) {
    MainDialogHarness h;
    const Told closed = RunAgainstRouterThatEndsAtHttpd(h, false);
    const Told reset = RunAgainstRouterThatEndsAtHttpd(h, true);
    ASSERT_TRUE(closed.ended && reset.ended);
    EXPECT_EQ(closed.messages, (std::vector<std::string>{kCommunicationError, kSettingFailed}));
    EXPECT_EQ(reset.messages, closed.messages);
    EXPECT_EQ(reset.result, RC_CONNECTION_CLOSED);
    EXPECT_LT(reset.took, kPromptly);
}

// The pieces of a dotted address.
std::vector<std::string> Pieces(const std::string& address) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = address.find('.', start);
        pieces.push_back(address.substr(start, dot - start));
        if (dot == std::string::npos) {
            return pieces;
        }
        start = dot + 1;
    }
}

// The router is reached at the address typed, leading zeros and all; a
// piece left out is no shorter spelling of another address but a mistake.
TEST(NetworkOutcomeTest, TheAddressConnectedToIsTheAddressTyped) {
    routersim::Simulator router(routersim::Scenario{});
    const std::string address = TestLoopbackAddress();
    ASSERT_TRUE(router.Start(address, 23)) << router.StartError();
    const std::vector<std::string> pieces = Pieces(address);
    MainDialogHarness h;

    const Told dropped = RunOnce(h, pieces[0] + "." + pieces[1] + "." + pieces[3]);
    EXPECT_TRUE(dropped.ended);
    EXPECT_EQ(dropped.messages, std::vector<std::string>{kAddressRefused});
    EXPECT_EQ(router.ConnectionCount(), 0u);

    const Told padded =
        RunOnce(h, "0" + pieces[0] + ".00" + pieces[1] + ".0" + pieces[2] + ".00" + pieces[3]);
    EXPECT_TRUE(padded.ended);
    EXPECT_EQ(padded.messages, std::vector<std::string>{SuccessText("off", "off")});
    EXPECT_EQ(router.ConnectionCount(), 1u);
}

// In a network namespace of its own, with no interface up, every connect
// fails at once with "network unreachable". The child process says whether
// the execution ended and what the dialog showed, one message a line.
TEST(NetworkOutcomeTest, UnreachableNetworkIsNoResponseNotAWrongAddress) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        std::string said = "no namespace";
        if (::unshare(CLONE_NEWNET) == 0) {
            MainDialogHarness h;
            const Told told = RunOnce(h, "192.0.2.1");
            said = told.ended ? "ended\n" : "did not end\n";
            for (const std::string& message : told.messages) {
                said += message + "\n";
            }
        }
        (void)!::write(channel[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string heard;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        heard.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    if (heard == "no namespace") {
        GTEST_SKIP() << "no network namespace can be made here";
    }
    EXPECT_EQ(heard, "ended\n" + kNoResponse + "\n");
}

}  // namespace
