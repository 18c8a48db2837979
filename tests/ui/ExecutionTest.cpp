#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "CRouterSession.h"
#include "DialogTexts.h"
#include "MainDialogHarness.h"
#include "ResourceIds.h"
#include "ResultCodes.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace dialog_texts;

using routersim::RouterState;
using routersim::Scenario;

// What the dialog looked like while a message box was up.
struct DialogSnapshot {
    bool locked;
    std::string buttonText;
    bool waitCursor;
    bool connectionsEnded;  // the router had seen every connection closed
    bool aboutEnabled;      // the system menu's バージョン情報 Kestrel
};

// One router, one dialog, one press of 実行. The router listens on this test
// process's own loopback address unless a case wants nothing there.
class ExecutionFixture {
public:
    explicit ExecutionFixture(const Scenario& scenario, bool listen = true) : router(scenario) {
        if (listen) {
            EXPECT_TRUE(router.Start(address, 23)) << router.StartError();
        }
        h.ws.SetMessageBoxObserver([this](const CHeadlessWindowSystem::MessageBoxRecord&) {
            snapshots.push_back({h.ControlsEnabled(false), h.ExecuteButtonText(),
                                 h.ws.IsWaitCursorShown(), RouterSawEveryConnectionEnd(),
                                 AboutItemEnabled()});
        });
    }

    // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this method, so
    // the calling test carries on with its own checks. With no clicks the radio buttons keep their
    // initial choice, which the cases expect to be off for both settings.
    void Run(const std::string& routerAddress, const std::string& login, const std::string& admin,
             const std::vector<int>& clicks) {
        h.Fill(routerAddress, login, admin);
        for (int id : clicks) {
            ASSERT_TRUE(h.ws.ClickRadio(h.Hwnd(), id));
        }
        // The callers read the outcome straight after Run, so they count on Execute pumping until
        // the execution is over.
        ASSERT_TRUE(h.Execute());
    }

    bool AboutItemEnabled() const {
        for (const auto& item : h.ws.SystemMenu(h.Hwnd())) {
            if (item.commandId == static_cast<UINT>(IDM_ABOUTBOX)) {
                return item.enabled;
            }
        }
        ADD_FAILURE() << "no About item in the system menu";
        return false;
    }

    // Asked while a box is up: the dialog's own close has reached the router
    // by then, so a short wait only covers the router's thread noticing it.
    bool RouterSawEveryConnectionEnd() {
        const std::size_t accepted = router.ConnectionCount();
        return accepted == 0 ||
               router.WaitForFinishedConnections(accepted, std::chrono::seconds(2));
    }

    // The one connection the router saw, once it has ended.
    std::optional<routersim::Transcript> Connection() {
        // The transcript is read only after the connection has ended, otherwise the last lines or
        // the saved state could still be missing. If the dialog left its session open, this would
        // wait the full five seconds and give nullopt.
        if (!router.WaitForFinishedConnections(1, std::chrono::seconds(5))) {
            return std::nullopt;
        }
        return router.Transcripts().at(0);
    }

    // After every execution: idle, unlocked, the button restored, the focus
    // in the address field, the session closed.
    void ExpectIdleAgain() {
        EXPECT_EQ(h.dialog.Step(), STEP_IDLE);
        EXPECT_TRUE(h.ControlsEnabled(true));
        EXPECT_EQ(h.ExecuteButtonText(), "実行");
        EXPECT_EQ(h.ws.FocusedControl(h.Hwnd()), IDC_ADDRESS);
        EXPECT_FALSE(h.ws.IsWaitCursorShown());
        EXPECT_TRUE(AboutItemEnabled());
        EXPECT_FALSE(g_pRouterSession->IsConnected());
        EXPECT_FALSE(g_pRouterSession->HasSocket());
        EXPECT_FALSE(h.dialog.IsEnded());
    }

    const std::string address = TestLoopbackAddress();
    // Declared before the harness and so destroyed after it: the dialog is gone before the router
    // it talks to.
    routersim::Simulator router;
    MainDialogHarness h;
    std::vector<DialogSnapshot> snapshots;
};

// The saved state expected when a run fails. Judging by the success cases, the second flag follows
// httpd and the third upnp, as in {false, true, false} for httpd on and upnp off; the first is
// false after each successful run, which has sent "console info off".
const RouterState kFactory{true, true, true};
// What the router receives before the first setting when both passwords are accepted. A run that
// fails earlier lists its own shorter sequence instead, for example three times "wrong" for a
// refused login.
const std::vector<std::string> kOpening = {"demo-login", "kxdummy", "administrator", "demo-admin",
                                           "console info off"};

// Takes head by value, so appending the tail leaves the shared kOpening untouched. kOpening with
// {"httpd service off"} gives six lines.
std::vector<std::string> Lines(std::vector<std::string> head,
                               const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct SituationCase {
    // Also becomes the last part of the gtest name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    // Changes a default Scenario before the router is built from it; nullptr leaves the default as
    // it is.
    std::function<void(Scenario&)> configure;
    std::vector<int> clicks;
    std::string login;
    std::string admin;
    std::vector<std::string> messages;
    // None stands for success: the test derives the expected ok flag from it.
    FailureKind kind;
    int result;
    // Includes the line at which a run failed, since the router had received it by then. PagedSave
    // also expects the single space that follows "save".
    std::vector<std::string> lines;  // received by the router
    // Changes only through a successful save. In UpnpRejected the router has already taken "httpd
    // service off", yet the expected state is still kFactory because the run stops before "save".
    RouterState saved;
};
// gtest finds this by argument lookup when it prints a parameter; without it a failure would show
// the struct as raw bytes.
void PrintTo(const SituationCase& c, std::ostream* os) {
    *os << c.name;
}

class SituationTest : public ::testing::TestWithParam<SituationCase> {};

// Every way an execution ends: the message boxes in order, the outcome
// record, the dialog idle again, and what the router received and saved.
TEST_P(SituationTest, TellsTheUserAndEndsIdle) {
    const SituationCase& c = GetParam();
    Scenario scenario;
    if (c.configure) {
        c.configure(scenario);
    }
    ExecutionFixture f(scenario);
    f.Run(f.address, c.login, c.admin, c.clicks);

    EXPECT_EQ(f.h.ws.MessageTexts(), c.messages);
    const ExecutionOutcome& outcome = f.h.dialog.Outcome();
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.ok, c.kind == FailureKind::None);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.messages, c.messages);
    // Every box came up while the execution held the dialog locked, and
    // after the connection had ended: no box keeps the router's
    // administrator mode for the user's reading time.
    for (const DialogSnapshot& shot : f.snapshots) {
        EXPECT_TRUE(shot.connectionsEnded);
        EXPECT_FALSE(shot.aboutEnabled);
        EXPECT_TRUE(shot.locked);
        EXPECT_EQ(shot.buttonText, "実行中");
        EXPECT_TRUE(shot.waitCursor);
    }
    f.ExpectIdleAgain();

    const auto transcript = f.Connection();
    ASSERT_TRUE(transcript.has_value());
    EXPECT_EQ(transcript->lines, c.lines);
    EXPECT_EQ(transcript->saved, c.saved);
    EXPECT_EQ(transcript->input.find('\n'), std::string::npos);  // lines end in CR alone
}

// The failing cases are arranged by how far the run gets, and each list of lines ends where the
// dialog must stop sending. None of them expects a later command once one has failed.
INSTANTIATE_TEST_SUITE_P(
    Routers, SituationTest,
    ::testing::Values(SituationCase{"SuccessHttpdOnUpnpOff",
                                    nullptr,
                                    {IDC_HTTPD_ON},
                                    "demo-login",
                                    "demo-admin",
                                    {SuccessText("on", "off")},
                                    FailureKind::None,
                                    RC_OK,
                                    Lines(kOpening, {"httpd service on", "upnp use off", "save"}),
                                    RouterState{false, true, false}},
                      SituationCase{"SuccessHttpdOffUpnpOn",
                                    nullptr,
                                    {IDC_UPNP_ON},
                                    "demo-login",
                                    "demo-admin",
                                    {SuccessText("off", "on")},
                                    FailureKind::None,
                                    RC_OK,
                                    Lines(kOpening, {"httpd service off", "upnp use on", "save"}),
                                    RouterState{false, false, true}},
                      SituationCase{"ShiftJisConsole",
                                    [](Scenario& s) { s.charset = routersim::Charset::ShiftJis; },
                                    {},
                                    "demo-login",
                                    "demo-admin",
                                    {SuccessText("off", "off")},
                                    FailureKind::None,
                                    RC_OK,
                                    Lines(kOpening, {"httpd service off", "upnp use off", "save"}),
                                    RouterState{false, false, false}},
                      SituationCase{"EucJpConsole",
                                    [](Scenario& s) { s.charset = routersim::Charset::EucJp; },
                                    {}, "demo-login", "demo-admin", {SuccessText("off", "off")},
                                    FailureKind::None, RC_OK,
                                    Lines(kOpening, {"httpd service off", "upnp use off", "save"}),
                                    RouterState{false, false, false}},
                      SituationCase{"PagedSave", [](Scenario& s) { s.pagedCommands = {"save"}; },
                                    {}, "demo-login", "demo-admin", {SuccessText("off", "off")},
                                    FailureKind::None, RC_OK,
                                    Lines(kOpening, {"httpd service off", "upnp use off", "save", " "}),
                                    RouterState{false, false, false}},
                      SituationCase{"WrongLoginPassword",
                                    nullptr,
                                    {},
                                    "wrong",
                                    "demo-admin",
                                    {kLoginRejected},
                                    FailureKind::LoginRejected,
                                    RC_LOGIN_REJECTED,
                                    {"wrong", "wrong", "wrong"},
                                    kFactory},
                      SituationCase{"WrongAdminPassword",
                                    nullptr,
                                    {},
                                    "demo-login",
                                    "wrong",
                                    {kAdminRejected},
                                    FailureKind::AdminRejected,
                                    RC_ADMIN_REJECTED,
                                    {"demo-login", "kxdummy", "administrator", "wrong"},
                                    kFactory},
                      SituationCase{"AdminHeldByAnother",
                                    [](Scenario& s) { s.adminBusy = true; },
                                    {},
                                    "demo-login",
                                    "demo-admin",
                                    {kAdminBusy},
                                    FailureKind::AdminBusy,
                                    RC_ADMIN_BUSY,
                                    {"demo-login", "kxdummy", "administrator"},
                                    kFactory},
                      SituationCase{"HttpdRejected",
                                    [](Scenario& s) { s.rejectedCommands = {"httpd service off"}; },
                                    {},
                                    "demo-login",
                                    "demo-admin",
                                    {kSettingFailed},
                                    FailureKind::SettingFailed,
                                    RC_ROUTER_ERROR,
                                    Lines(kOpening, {"httpd service off"}),
                                    kFactory},
                      SituationCase{"UpnpRejected",
                                    [](Scenario& s) { s.rejectedCommands = {"upnp use off"}; },
                                    {},
                                    "demo-login",
                                    "demo-admin",
                                    {kSettingFailed},
                                    FailureKind::SettingFailed,
                                    RC_ROUTER_ERROR,
                                    Lines(kOpening, {"httpd service off", "upnp use off"}),
                                    kFactory},
                      SituationCase{"SaveRejected",
                                    [](Scenario& s) { s.rejectedCommands = {"save"}; },
                                    {},
                                    "demo-login",
                                    "demo-admin",
                                    {kSettingFailed},
                                    FailureKind::SettingFailed,
                                    RC_ROUTER_ERROR,
                                    Lines(kOpening, {"httpd service off", "upnp use off", "save"}),
                                    kFactory},
                      SituationCase{"UpnpReplyNeverCompletes",
                                    [](Scenario& s) {
                                        // The reply to this one command is made so large that the
                                        // dialog gives up waiting, hence RC_TIMEOUT. The user sees
                                        // the same text as for a rejected setting, and "save" is
                                        // never sent.
                                        s.largeReply.command = "upnp use off";
                                        s.largeReply.size = 100;
                                    },
                                    {},
                                    "demo-login",
                                    "demo-admin",
                                    {kSettingFailed},
                                    FailureKind::SettingFailed,
                                    RC_TIMEOUT,
                                    Lines(kOpening, {"httpd service off", "upnp use off"}),
                                    kFactory},
                      SituationCase{"DroppedAtAdministrator",
                                    [](Scenario& s) {
                                        // The connection drops after the command has arrived, so
                                        // "administrator" is still among the received lines. No
                                        // setting was under way yet, and only the communication
                                        // error is shown.
                                        s.drop.point = routersim::DropPoint::AfterCommand;
                                        s.drop.command = "administrator";
                                    },
                                    {},
                                    "demo-login",
                                    "demo-admin",
                                    {kCommunicationError},
                                    FailureKind::Communication,
                                    RC_CONNECTION_CLOSED,
                                    {"demo-login", "kxdummy", "administrator"},
                                    kFactory},
                      SituationCase{"DroppedAtHttpd",
                                    [](Scenario& s) {
                                        // The same drop while a setting is being applied gives two
                                        // boxes, the communication error and then the failed
                                        // setting. The kind stays Communication, so the second box
                                        // must not overwrite the first cause.
                                        s.drop.point = routersim::DropPoint::AfterCommand;
                                        s.drop.command = "httpd service off";
                                    },
                                    {},
                                    "demo-login",
                                    "demo-admin",
                                    {kCommunicationError, kSettingFailed},
                                    FailureKind::Communication,
                                    RC_CONNECTION_CLOSED,
                                    Lines(kOpening, {"httpd service off"}),
                                    kFactory}),
    [](const auto& p) { return std::string(p.param.name); });

struct UnreachableCase {
    const char* name;
    // The true case relies on nothing else listening on port 23 of the test address.
    bool useTestAddress;  // false: a multicast address no connection can even start to
    std::vector<std::string> messages;
    FailureKind kind;
    int result;
};
void PrintTo(const UnreachableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreachableTest : public ::testing::TestWithParam<UnreachableCase> {};

// No router to talk to: refused at once by the network, or not even
// startable. Either way the user is told once.
TEST_P(UnreachableTest, TellsTheUserOnce) {
    const UnreachableCase& c = GetParam();
    // Connection is not used in this test: the router never starts, so there is no transcript to
    // wait for.
    ExecutionFixture f(Scenario{}, false);
    f.Run(c.useTestAddress ? f.address : "224.0.0.1", "demo-login", "demo-admin", {});
    EXPECT_EQ(f.h.ws.MessageTexts(), c.messages);
    EXPECT_EQ(f.h.dialog.Outcome().kind, c.kind);
    EXPECT_EQ(f.h.dialog.Outcome().result, c.result);
    f.ExpectIdleAgain();
}

INSTANTIATE_TEST_SUITE_P(Addresses, UnreachableTest,
                         ::testing::Values(UnreachableCase{"NothingListens",
                                                           true,
                                                           {kNoResponse},
                                                           FailureKind::NoResponse,
                                                           RC_SOCKET_ERROR},
                                           UnreachableCase{"ConnectCannotStart",
                                                           false,
                                                           {kAddressRefused},
                                                           FailureKind::AddressRefused,
                                                           RC_CONNECT_FAILED}),
                         [](const auto& p) { return std::string(p.param.name); });

// Posts close requests to the dialog at a steady pace while the execution
// opens and applies: each lands in one of the session's waits, between two
// steps, or in the dialog's own loop.
class CloseRequester : public CMessageTarget {
public:
    // Asks for a tick every 3 ms under timer id 1. The ticks arrive through the message loop, so
    // requests are made only while something pumps it.
    explicit CloseRequester(const CMainDlg& dialog) : m_dialog(dialog) {
        SetTimer(GetSafeHwnd(), 1, 3);
    }
    // Posts one request per tick, but only from STEP_BEGIN to STEP_APPLY. An idle dialog obeys a
    // close request, as the end of the test below shows, so posting outside that range would end
    // the dialog for a legitimate reason.
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        const int step = m_dialog.Step();
        if (message != WM_TIMER || step < STEP_BEGIN || step > STEP_APPLY) {
            return 0;
        }
        static constexpr struct {
            UINT message;
            WPARAM wParam;
        } kRequests[] = {{WM_CLOSE, 0}, {WM_SYSCOMMAND, SC_CLOSE}, {WM_KEYDOWN, VK_ESCAPE}};
        // Takes the three ways of closing in turn: counts 0, 1 and 2 pick WM_CLOSE, SC_CLOSE and
        // Escape, and 3 starts again. The 3 must match the size of the array.
        const auto& request = kRequests[m_sent++ % 3];
        // Posted rather than sent, so the request waits in the queue and is handled wherever the
        // loop is next pumped, including inside a session wait.
        PostMessage(m_dialog.GetSafeHwnd(), request.message, request.wParam, 0);
        return 0;
    }
    int Sent() const { return m_sent; }

private:
    // Only a reference, so the dialog must outlive the requester; the test's inner block sees to
    // that.
    const CMainDlg& m_dialog;
    int m_sent = 0;
};

TEST(ExecutionTest, CloseRequestsWhileAnExecutionRunsAreRefused) {
    Scenario scenario;
    // Stretches the run so that many ticks fall inside it. A successful run sends eight lines,
    // five opening and three for the settings and save; at 30 ms each that is about 240 ms, or up
    // to some 80 ticks of 3 ms.
    scenario.pacing.replyDelay = std::chrono::milliseconds(30);
    ExecutionFixture f(scenario);
    f.h.Fill(f.address, "demo-login", "demo-admin");
    ASSERT_TRUE(f.h.ws.PressButton(f.h.Hwnd(), IDC_EXECUTE));
    // Handles the queued press, so the execution has begun before the requester exists.
    f.h.PumpOne();
    int sent = 0;
    {
        // Lives only in this block, so its timer requests cannot be mistaken for the deliberate
        // close at the end.
        CloseRequester requester(f.h.dialog);
        // The Cancel button is locked, so a screen would not even press it.
        f.h.ws.SetMessageBoxObserver([&](const CHeadlessWindowSystem::MessageBoxRecord&) {
            EXPECT_FALSE(f.h.ws.PressButton(f.h.Hwnd(), IDCANCEL));
        });
        ASSERT_TRUE(f.h.PumpUntil([&] { return f.h.dialog.Outcome().finished; }));
        // Copied out because the requester is destroyed at the end of the block.
        sent = requester.Sent();
    }
    // Guards against an empty pass: without enough requests, a dialog that stayed open would prove
    // nothing. More than ten also means that each kind was posted at least three times.
    EXPECT_GT(sent, 10);
    EXPECT_FALSE(f.h.dialog.IsEnded());
    EXPECT_TRUE(f.h.dialog.Outcome().ok);
    // A single box, so refusing a request must not put up a message of its own.
    EXPECT_EQ(f.h.ws.MessageTexts(), std::vector<std::string>{SuccessText("off", "off")});

    // Once idle, the same request closes the dialog.
    f.h.PumpPending();
    // The outcome can be finished before the dialog is back at STEP_IDLE, which is why the pending
    // messages are pumped first; a close that came too early would be refused like the others.
    ASSERT_TRUE(f.h.ws.CloseWindow(f.h.Hwnd()));
    f.h.PumpPending();
    EXPECT_TRUE(f.h.dialog.IsEnded());
}

// A second press queued before the first one locked the controls starts no
// second execution; a later press runs a fresh one.
TEST(ExecutionTest, OnePressOneExecution) {
    ExecutionFixture f(Scenario{});
    f.h.Fill(f.address, "demo-login", "demo-admin");
    ASSERT_TRUE(f.h.ws.PressButton(f.h.Hwnd(), IDC_EXECUTE));
    // Must come before any pumping: once the first press is handled the controls are locked and a
    // press could no longer be queued.
    ASSERT_TRUE(f.h.ws.PressButton(f.h.Hwnd(), IDC_EXECUTE));
    // Both presses handled: one step message outstanding, as always.
    ASSERT_TRUE(f.h.PumpOne());
    ASSERT_TRUE(f.h.PumpOne());
    // The first press posts a step message behind the second press, and handling the second must
    // add nothing. That leaves one message; a second execution would have made it two.
    EXPECT_EQ(CMessageLoop::Current().QueuedCount(), 1u);
    // Waits for both conditions, because a finished outcome alone does not mean that the button
    // can be pressed again.
    ASSERT_TRUE(f.h.PumpUntil(
        [&] { return f.h.dialog.Outcome().finished && f.h.dialog.Step() == STEP_IDLE; }));
    f.h.PumpPending();
    EXPECT_EQ(f.router.ConnectionCount(), 1u);
    EXPECT_EQ(f.h.ws.MessageTexts().size(), 1u);

    // The fields still hold the values filled in above, so this press needs no new Fill.
    ASSERT_TRUE(f.h.Execute());
    EXPECT_EQ(f.router.ConnectionCount(), 2u);
    // The harness keeps the texts of both runs, hence two equal entries. The extra parentheses
    // keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(f.h.ws.MessageTexts(),
              (std::vector<std::string>{SuccessText("off", "off"), SuccessText("off", "off")}));
    f.ExpectIdleAgain();
}

}  // namespace

}  // namespace kestrel
