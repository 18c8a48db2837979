// Whole executions through the dialog against consoles that misbehave or
// talk as real ones do: the simulator closes or resets at every step, floods
// negotiation or acknowledges every option request, reprints its prompt,
// answers with a password prompt, never stops talking, prints notices between
// prompts or between an echo and its reply, pages an error or erases its
// pager's marker, echoes in other forms, puts subnegotiations in its text,
// asks no password, a user name, or its password only a while after the
// banner, names "Password:" inside its text, doubles its first prompt or
// clears the screen before it, and takes its time over a save. For each: what
// the user is told (one failure, plus the setting's own message after a
// failed setting), that the dialog ends idle, within a generous time, what
// the router saved, that a password was typed only where the console asked
// for one, and what else a case looks for in what the router received.
//
// A reset is told as the close at the same point would be, at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "CRouterSession.h"
#include "DialogTexts.h"
#include "MainDialogHarness.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using namespace dialog_texts;
using routersim::DropPoint;
using routersim::EchoForm;
using routersim::InjectPoint;
using routersim::NoticePlace;
using routersim::RouterState;
using routersim::Scenario;

using Messages = std::vector<std::string>;

struct HostileCase {
    const char* name;
    std::function<void(Scenario&)> configure;
    std::vector<Messages> acceptable;  // the message boxes, in order
    std::chrono::seconds bound;        // the execution ends well within this
    bool saved;                        // the router saved the choices (both OFF)
    // The case needs the close to arrive with the console's last text.
    bool closeWithLastText = false;
    // What else the router's transcript must show; none when empty.
    std::function<void(const routersim::Transcript&)> check = nullptr;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

const RouterState kFactory{true, true, true};
const RouterState kBothOff{false, false, false};

std::function<void(Scenario&)> Drop(DropPoint point, const char* command, bool reset) {
    return [=](Scenario& s) { s.drop = {point, reset, command, 0}; };
}

// The notice and the prompt after the echo of `line`, its reply 100 ms later.
std::function<void(Scenario&)> NoticeAfterEcho(const char* line) {
    return [=](Scenario& s) {
        s.notices = {{line, NoticePlace::AfterEcho, "[INFO] LAN port 1 link up", 100ms}};
    };
}

std::function<void(Scenario&)> PasswordAskedAfter(std::chrono::milliseconds delay) {
    return [=](Scenario& s) { s.passwordDelay = delay; };
}

void LoginPasswordTypedOnce(const routersim::Transcript& t) {
    EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(), "demo-login"), 1)
        << "lines typed: " << ::testing::PrintToString(t.lines);
}

// A client that answers the acknowledgements loops with the naive
// negotiator; one that does not sends a handful of option commands.
void NoNegotiationLoop(const routersim::Transcript& t) {
    EXPECT_LE(t.telnetCommands.size(), 16u)
        << "option commands received: " << ::testing::PrintToString(t.telnetCommands);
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
    if (c.closeWithLastText && !routersim::Simulator::SendsTheCloseWithTheLastText()) {
        GTEST_SKIP() << "this system sends the close apart from the last text";
    }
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
    const routersim::Transcript t = router.Transcripts().at(0);
    if (c.check) {
        c.check(t);
    }
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        const bool atPasswordPrompt =
            std::find(t.passwordLines.begin(), t.passwordLines.end(), i) != t.passwordLines.end();
        if (t.lines[i] == "demo-login" || t.lines[i] == "demo-admin") {
            EXPECT_TRUE(atPasswordPrompt) << "a password typed where none was asked: line " << i;
        }
    }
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
        // The save's answer is the prompt alone, so it is complete at once
        // (a message before the prompt would need a second's silence).
        HostileCase{"CloseRightAfterTheSaveReply",
                    [](Scenario& s) {
                        s.drop = {DropPoint::AfterReply, false, "save", 0};
                        s.quietSave = true;
                    },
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
                        s.quietSave = true;
                    },
                    {kSuccess},
                    30s,
                    true},
        HostileCase{"SilentPeer",
                    [](Scenario& s) { s.silentAfterConnect = true; },
                    {{kNoResponse}},
                    30s,
                    false},
        // A notice between two prompts does not stall the reply it is in.
        HostileCase{"NoticeInTheLoginReply",
                    [](Scenario& s) { s.notices = {{"demo-login"}}; },
                    {kSuccess},
                    20s,
                    true},
        HostileCase{"NoticeInTheProbeReply",
                    [](Scenario& s) { s.notices = {{"kxdummy"}}; },
                    {kSuccess},
                    20s,
                    true},
        HostileCase{"NoticeInTheAdministratorPasswordReply",
                    [](Scenario& s) { s.notices = {{"demo-admin"}}; },
                    {kSuccess},
                    20s,
                    true},
        // A notice ending in "save", with the prompt, just before the echo of
        // a refused save: no echo, so the prompt after it answers nothing.
        HostileCase{"NoticeEndingInSaveBeforeARefusedSave",
                    [](Scenario& s) {
                        s.notices = {{"save", NoticePlace::BeforeEcho,
                                      "%CONFIG: running configuration changed, please save",
                                      300ms}};
                        s.rejectedCommands = {"save"};
                    },
                    {{kSettingFailed}},
                    20s,
                    false},
        // An error on any page is the reply's error.
        HostileCase{"ErrorOnTheFirstPageOfTheSave",
                    [](Scenario& s) {
                        s.pagedError = {"save", 2, 1};
                    },
                    {{kSettingFailed}},
                    20s,
                    false},
        HostileCase{"ErrorOnTheFirstPageOfASetting",
                    [](Scenario& s) {
                        s.pagedError = {"httpd service off", 2, 1};
                    },
                    {{kSettingFailed}},
                    20s,
                    false},
        // Echoes the console sends otherwise than line CR LF still show that
        // it echoes: the prompt it prints again after "upnp use off" does
        // not answer the refused save.
        HostileCase{"EchoWithLfOnlyThenReprintedPromptAndRefusedSave",
                    [](Scenario& s) {
                        s.echo = EchoForm::Lf;
                        s.reprint = {"upnp use off", 150ms};
                        s.rejectedCommands = {"save"};
                    },
                    {{kSettingFailed}},
                    20s,
                    false},
        HostileCase{"EchoWithAControlSequenceThenReprintedPromptAndRefusedSave",
                    [](Scenario& s) {
                        s.echo = EchoForm::ControlSequence;
                        s.reprint = {"upnp use off", 150ms};
                        s.rejectedCommands = {"save"};
                    },
                    {{kSettingFailed}},
                    20s,
                    false},
        HostileCase{"PagedProbeReplyThenReprintedPromptAndRefusedSave",
                    [](Scenario& s) {
                        s.pagedCommands = {"kxdummy"};
                        s.reprint = {"upnp use off", 150ms};
                        s.rejectedCommands = {"save"};
                    },
                    {{kSettingFailed}},
                    20s,
                    false},
        HostileCase{
            "EchoWithCrNul", [](Scenario& s) { s.echo = EchoForm::CrNul; }, {kSuccess}, 20s, true},
        HostileCase{"EchoRedrawnByLineEditing",
                    [](Scenario& s) { s.echo = EchoForm::Redraw; },
                    {kSuccess},
                    20s,
                    true},
        // Subnegotiation parameters are not console text.
        HostileCase{"SubnegotiationInsideAnEcho",
                    [](Scenario& s) {
                        s.injections = {{InjectPoint::InsideEcho, "\xFF\xFA\x18\x01\xFF\xF0",
                                         "httpd service off"}};
                    },
                    {kSuccess},
                    20s,
                    true},
        HostileCase{"SubnegotiationSpellingThePromptBeforeARefusedSave",
                    [](Scenario& s) {
                        s.injections = {{InjectPoint::AfterEcho,
                                         "\xFF\xFA\x18\x01kestrel-router# \xFF\xF0", "save",
                                         300ms}};
                        s.rejectedCommands = {"save"};
                    },
                    {{kSettingFailed}},
                    20s,
                    false},
        // Passwords only where the console asks for them.
        // A reply to the login password that neither shows a clean prompt
        // nor asks again ends the login: the password is not typed again at
        // the command prompt.
        HostileCase{
            "ErrorNoticeInTheLoginReply",
            [](Scenario& s) {
                s.notices = {{"demo-login", NoticePlace::BeforeEchoAlone, "Error: fan 2 failed"}};
            },
            {{kLoginRejected}},
            20s,
            false},
        HostileCase{"NoLoginPasswordAsked",
                    [](Scenario& s) { s.askPassword = false; },
                    {{kCommunicationError}},
                    20s,
                    false},
        HostileCase{"UserNamePrompt",
                    [](Scenario& s) { s.userPrompt = "router login: "; },
                    {{kCommunicationError}},
                    20s,
                    false},
        HostileCase{"HangUpRightAfterThePasswordPrompt",
                    Drop(DropPoint::AfterOpening, "", false),
                    {{kCommunicationError}},
                    20s,
                    false,
                    true},
        HostileCase{"AdministratorAnsweredWithTheUserPrompt",
                    [](Scenario& s) { s.promptOnlyCommands = {"administrator"}; },
                    {{kAdminRejected}},
                    20s,
                    false},
        HostileCase{"AdministratorPromptWithoutPassword",
                    [](Scenario& s) { s.adminWithoutPassword = true; },
                    {kSuccess},
                    20s,
                    true},
        // A notice between a command's echo and its reply, with the prompt
        // the command was typed at: the reply that follows still counts.
        HostileCase{"NoticeAfterTheEchoOfConsoleInfo",
                    NoticeAfterEcho("console info off"),
                    {kSuccess},
                    20s,
                    true},
        HostileCase{"NoticeAfterTheEchoOfHttpdService",
                    NoticeAfterEcho("httpd service off"),
                    {kSuccess},
                    20s,
                    true},
        HostileCase{
            "NoticeAfterTheEchoOfUpnpUse", NoticeAfterEcho("upnp use off"), {kSuccess}, 20s, true},
        HostileCase{"NoticeAfterTheEchoOfSave", NoticeAfterEcho("save"), {kSuccess}, 20s, true},
        HostileCase{
            "NoticeAfterTheEchoOfTheProbe", NoticeAfterEcho("kxdummy"), {kSuccess}, 20s, true},
        // The same notice before a refusal: the prompt after the notice is
        // not the reply, the error that follows it is.
        HostileCase{"NoticeAfterTheEchoOfARefusedSetting",
                    [](Scenario& s) {
                        NoticeAfterEcho("httpd service off")(s);
                        s.rejectedCommands = {"httpd service off"};
                    },
                    {{kSettingFailed}},
                    20s,
                    false},
        HostileCase{"NoticeAfterTheEchoOfARefusedSave",
                    [](Scenario& s) {
                        NoticeAfterEcho("save")(s);
                        s.rejectedCommands = {"save"};
                    },
                    {{kSettingFailed}},
                    20s,
                    false},
        // "Password:" comes a while after the banner: the login password is
        // typed once, in answer to it.
        HostileCase{"PasswordAsked1200msAfterTheBanner",
                    PasswordAskedAfter(1200ms),
                    {kSuccess},
                    30s,
                    true,
                    false,
                    LoginPasswordTypedOnce},
        HostileCase{"PasswordAsked2500msAfterTheBanner",
                    PasswordAskedAfter(2500ms),
                    {kSuccess},
                    30s,
                    true,
                    false,
                    LoginPasswordTypedOnce},
        // "Password:" inside a line of text asks for nothing.
        HostileCase{"WelcomeTextNamingThePassword",
                    [](Scenario& s) {
                        s.welcomeLines = {"Change the default Password: with \"password set\""};
                    },
                    {kSuccess},
                    20s,
                    true},
        HostileCase{"BannerLineNamingThePassword",
                    [](Scenario& s) {
                        s.bannerLines = {"Note: the default Password: is printed on the label"};
                    },
                    {kSuccess},
                    20s,
                    true},
        HostileCase{"FirstPromptDoubled",
                    [](Scenario& s) { s.doubledFirstPrompt = true; },
                    {kSuccess},
                    20s,
                    true},
        HostileCase{"ScreenClearedBeforeTheFirstPrompt",
                    [](Scenario& s) { s.clearScreenBeforeFirstPrompt = true; },
                    {kSuccess},
                    20s,
                    true},
        HostileCase{"PagerErasingItsMarkerOnASetting",
                    [](Scenario& s) {
                        s.pagedCommands = {"httpd service off"};
                        s.pagerErasesMarker = true;
                    },
                    {kSuccess},
                    20s,
                    true},
        HostileCase{"NaiveNegotiator",
                    [](Scenario& s) { s.naiveNegotiation = true; },
                    {kSuccess},
                    20s,
                    true,
                    false,
                    NoNegotiationLoop},
        // In administrator mode a reply may take up to 15 s to begin: the
        // router writing its flash before it even echoes "save".
        HostileCase{"SaveAnsweredAfterTheFlashIsWritten",
                    [](Scenario& s) {
                        s.slowCommands = {{"save", 1500ms}};
                    },
                    {kSuccess},
                    30s,
                    true},
        // Pages 5 s apart for ever: the 60 s limit covers all of them.
        HostileCase{"EndlessPagesFiveSecondsApart",
                    [](Scenario& s) {
                        s.pagedCommands = {"httpd service off"};
                        s.endlessPager = true;
                        s.pageDelay = 5s;
                    },
                    {{kSettingFailed}},
                    80s,
                    false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

}  // namespace kestrel
