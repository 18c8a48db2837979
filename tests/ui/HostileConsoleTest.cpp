// Whole executions through the dialog against consoles that misbehave: the
// simulator closes or resets at every step, floods negotiation, reprints its
// prompt, answers with a password prompt, or never stops talking. For each:
// what the user is told (one failure, plus the setting's own message after a
// failed setting), that the dialog ends idle, within a generous time, and
// what the router saved.
//
// A reset is told as the close at the same point would be, at once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "CRouterSession.h"
#include "DialogTexts.h"
#include "MainDialogHarness.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace {

using namespace std::chrono_literals;
using namespace dialog_texts;
using routersim::DropPoint;
using routersim::RouterState;
using routersim::Scenario;

using Messages = std::vector<std::string>;

struct HostileCase {
    const char* name;
    std::function<void(Scenario&)> configure;
    std::vector<Messages> acceptable;  // the message boxes, in order
    std::chrono::seconds bound;        // the execution ends well within this
    bool saved;                        // the router saved the choices (both OFF)
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

const RouterState kFactory{true, true, true};
const RouterState kBothOff{false, false, false};

std::function<void(Scenario&)> Drop(DropPoint point, const char* command, bool reset) {
    return [=](Scenario& s) { s.drop = {point, reset, command, 0}; };
}

std::string NegotiationFlood(int requests) {
    std::string flood;
    for (int i = 0; i < requests; ++i) {
        flood += "\xff\xfd\x18";  // IAC DO TERMINAL-TYPE
    }
    return flood;
}

class HostileConsoleTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileConsoleTest, TellsTheFailureOnceAndEndsInTime) {
    const HostileCase& c = GetParam();
    Scenario scenario;
    c.configure(scenario);
    routersim::Simulator router(scenario);
    ASSERT_TRUE(router.Start(TestLoopbackAddress(), 23)) << router.StartError();

    MainDialogHarness h;
    h.Fill(TestLoopbackAddress(), "demo-login", "demo-admin");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.ws.PressButton(h.Hwnd(), IDC_EXECUTE));
    h.PumpOne();
    ASSERT_TRUE(h.PumpUntil(
        [&h] { return h.dialog.Outcome().finished && h.dialog.Step() == STEP_IDLE; }, c.bound))
        << "the execution did not end";
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.bound);

    const Messages shown = h.ws.MessageTexts();
    bool expected = false;
    for (const Messages& messages : c.acceptable) {
        expected = expected || shown == messages;
    }
    EXPECT_TRUE(expected) << "shown: " << ::testing::PrintToString(shown);
    EXPECT_EQ(h.dialog.Outcome().ok, c.saved);
    EXPECT_EQ(h.dialog.Step(), STEP_IDLE);
    EXPECT_TRUE(h.ControlsEnabled(true));
    EXPECT_FALSE(g_pRouterSession->HasSocket());

    ASSERT_TRUE(router.WaitForFinishedConnections(1, 10s));
    EXPECT_EQ(router.ConnectionCount(), 1u);
    EXPECT_EQ(router.Saved(), c.saved ? kBothOff : kFactory);
}

const Messages kSuccess = {SuccessText("off", "off")};

INSTANTIATE_TEST_SUITE_P(
    Consoles, HostileConsoleTest,
    ::testing::Values(
        // Ends before a password was asked for: nothing was refused.
        HostileCase{"CloseAtConnect",
                    Drop(DropPoint::AfterConnect, "", false),
                    {{kCommunicationError}},
                    20s,
                    false},
        HostileCase{"ResetAtConnect",
                    Drop(DropPoint::AfterConnect, "", true),
                    {{kCommunicationError}},
                    20s,
                    false},
        // Some consoles close on a wrong login password.
        HostileCase{"CloseAfterLoginPassword",
                    Drop(DropPoint::AfterLoginPassword, "", false),
                    {{kLoginRejected}},
                    20s,
                    false},
        HostileCase{"ResetAfterLoginPassword",
                    Drop(DropPoint::AfterLoginPassword, "", true),
                    {{kLoginRejected}},
                    20s,
                    false},
        HostileCase{"CloseAtTheProbe",
                    Drop(DropPoint::AfterCommand, "kxdummy", false),
                    {{kCommunicationError}},
                    20s,
                    false},
        HostileCase{"ResetAtTheProbe",
                    Drop(DropPoint::AfterCommand, "kxdummy", true),
                    {{kCommunicationError}},
                    20s,
                    false},
        HostileCase{"CloseAtAdministrator",
                    Drop(DropPoint::AfterCommand, "administrator", false),
                    {{kCommunicationError}},
                    20s,
                    false},
        HostileCase{"ResetAtConsoleInfo",
                    Drop(DropPoint::AfterCommand, "console info off", true),
                    {{kCommunicationError}},
                    20s,
                    false},
        HostileCase{"CloseAtASetting",
                    Drop(DropPoint::AfterCommand, "httpd service off", false),
                    {{kCommunicationError, kSettingFailed}},
                    20s,
                    false},
        HostileCase{"ResetAtASetting",
                    Drop(DropPoint::AfterCommand, "upnp use off", true),
                    {{kCommunicationError, kSettingFailed}},
                    20s,
                    false},
        HostileCase{"ResetAtSave",
                    Drop(DropPoint::AfterCommand, "save", true),
                    {{kCommunicationError, kSettingFailed}},
                    20s,
                    false},
        // The save was done and answered; the close that follows changes nothing.
        HostileCase{"CloseRightAfterTheSaveReply",
                    Drop(DropPoint::AfterReply, "save", false),
                    {kSuccess},
                    20s,
                    true},
        // The answers to 36 KB of requests cannot go out once the router has
        // reset: one failure, told once, and not as a wrong password.
        HostileCase{"NegotiationFloodThenReset",
                    [](Scenario& s) {
                        s.injections.push_back(
                            {routersim::InjectPoint::AfterConnect, NegotiationFlood(12000), ""});
                        s.drop = {DropPoint::AfterConnect, true, "", 0};
                    },
                    {{kCommunicationError}},
                    20s,
                    false},
        HostileCase{"EndlessNegotiationNeverRead",
                    [](Scenario& s) {
                        s.endlessNegotiation = true;
                        s.neverReads = true;
                    },
                    {{kCommunicationError}, {kNoResponse}},
                    60s,
                    false},
        HostileCase{"ReprintedPromptThenRefusedSave",
                    [](Scenario& s) {
                        s.reprint = {"upnp use off", 150ms};
                        s.rejectedCommands = {"save"};
                    },
                    {{kSettingFailed}},
                    20s,
                    false},
        HostileCase{"PasswordPromptAsASettingsReply",
                    [](Scenario& s) { s.passwordPromptCommands = {"httpd service off"}; },
                    {{kSettingFailed}},
                    20s,
                    false},
        HostileCase{"PasswordPromptAsTheSaveReply",
                    [](Scenario& s) { s.passwordPromptCommands = {"save"}; },
                    {{kSettingFailed}},
                    20s,
                    false},
        HostileCase{"EndlessSlowOutput",
                    [](Scenario& s) {
                        s.endlessOutput = {"httpd service off", 900ms, false, 0ms};
                    },
                    {{kSettingFailed}},
                    100s,
                    false},
        HostileCase{"EndlessFastOutput",
                    [](Scenario& s) {
                        s.endlessOutput = {"upnp use off", 0ms, false, 0ms};
                    },
                    {{kSettingFailed}},
                    30s,
                    false},
        HostileCase{"EndlessFastOutputAfterTheSaveReply",
                    [](Scenario& s) {
                        s.endlessOutput = {"save", 0ms, true, 20ms};
                    },
                    {kSuccess},
                    30s,
                    true},
        HostileCase{"SilentPeer",
                    [](Scenario& s) { s.silentAfterConnect = true; },
                    {{kNoResponse}},
                    30s,
                    false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
