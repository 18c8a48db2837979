#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CMessageLoop.h"
#include "CRouterSession.h"
#include "CSetData.h"
#include "SessionOwner.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

using namespace std::chrono_literals;
using routersim::Charset;
using routersim::DropPoint;
using routersim::RouterState;
using routersim::Scenario;
using routersim::Simulator;
using routersim::Transcript;

namespace {

const std::string kFullInput =
    "demo-login\rkxdummy\radministrator\rdemo-admin\rconsole info off\r"
    "httpd service on\rupnp use off\rsave\r";

// Posted messages (UM_SESSION_STATE) are only delivered by a running loop.
void DrainQueue() {
    MSG msg;
    while (PeekMessage(&msg, false)) {
        PumpMessage();
    }
}

class RouterSessionTest : public ::testing::Test {
protected:
    void SetUp() override { g_pSetData = &record; }
    void TearDown() override {
        session.Close();
        g_pSetData = nullptr;
    }

    // Starts a simulated router on this test's loopback address and points
    // the record at it.
    void StartRouter(const Scenario& scenario, const std::string& login = "demo-login",
                     const std::string& admin = "demo-admin", int n = 0) {
        routers.push_back(std::make_unique<Simulator>(scenario));
        ASSERT_TRUE(routers.back()->Start(TestLoopbackAddress(n))) << routers.back()->StartError();
        record.StoreParams({TestLoopbackAddress(n), login, admin});
    }

    // The router's side of the first connection, once it has ended.
    Transcript RouterTranscript(std::size_t index = 0) {
        Simulator& router = *routers.back();
        EXPECT_TRUE(router.WaitForFinishedConnections(index + 1, 10s));
        const std::vector<Transcript> all = router.Transcripts();
        return index < all.size() ? all[index] : Transcript{};
    }

    // One whole execution as the step machine runs it.
    int Execute(int httpd, int upnp) {
        int rc = session.Open(&owner);
        if (rc == RC_OK) {
            rc = session.SetHttpd(httpd);
        }
        if (rc == RC_OK) {
            rc = session.SetUpnp(upnp);
        }
        if (rc == RC_OK) {
            rc = session.Save();
        }
        session.Close();
        DrainQueue();
        return rc;
    }

    CSetData record;
    CRouterSession session;
    SessionOwner owner{session};
    std::vector<std::unique_ptr<Simulator>> routers;
};

// ---- a whole execution ------------------------------------------------------

struct ConsoleKind {
    const char* name;
    Charset charset;
    const char* hostname;
    const char* adminPrompt;
};

void PrintTo(const ConsoleKind& kind, std::ostream* os) {
    *os << kind.name;
}

class WholeExecution : public RouterSessionTest,
                       public ::testing::WithParamInterface<ConsoleKind> {};

TEST_P(WholeExecution, SendsExactlyTheCommandsAndTheRouterSavesThem) {
    Scenario scenario;
    scenario.charset = GetParam().charset;
    scenario.hostname = GetParam().hostname;
    StartRouter(scenario);

    EXPECT_EQ(Execute(0, 1), RC_OK);
    EXPECT_EQ(session.Prompt(), GetParam().adminPrompt);
    EXPECT_EQ(owner.sessionStates, (std::vector<WPARAM>{SS_OPENED, SS_CLOSED}));
    EXPECT_TRUE(owner.reported.empty());

    const Transcript t = RouterTranscript();
    // The exact texts in order, nothing after "save" and no log-out.
    EXPECT_EQ(t.input, kFullInput);
    EXPECT_FALSE(t.closedByRouter);
    EXPECT_EQ(t.saved, (RouterState{false, true, false}));
    EXPECT_EQ(t.running, t.saved);
}

INSTANTIATE_TEST_SUITE_P(Consoles, WholeExecution,
                         ::testing::Values(ConsoleKind{"AsciiHost", Charset::Ascii,
                                                       "kestrel-router", "kestrel-router# "},
                                           ConsoleKind{"ShiftJisHost", Charset::ShiftJis,
                                                       "kestrel-router", "kestrel-router# "},
                                           ConsoleKind{"EucJpHost", Charset::EucJp, "rt-2",
                                                       "rt-2# "},
                                           ConsoleKind{"AsciiBare", Charset::Ascii, "", "# "},
                                           ConsoleKind{"EucJpBare", Charset::EucJp, "", "# "}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(RouterSessionTest, OffAndOnChoicesReachTheRouter) {
    StartRouter(Scenario{});
    EXPECT_EQ(Execute(1, 0), RC_OK);
    const Transcript t = RouterTranscript();
    EXPECT_NE(t.input.find("httpd service off\rupnp use on\rsave\r"), std::string::npos);
    EXPECT_EQ(t.saved, (RouterState{false, false, true}));
}

// The page after a continuation may hold no space before the prompt (a
// Japanese message): the reply must still complete.
TEST_F(RouterSessionTest, ContinuationMarkerIsAnsweredWithOneSpace) {
    for (Charset charset : {Charset::Ascii, Charset::ShiftJis, Charset::EucJp}) {
        Scenario scenario;
        scenario.charset = charset;
        scenario.pagedCommands = {"save"};
        StartRouter(scenario, "demo-login", "demo-admin", static_cast<int>(charset));
        EXPECT_EQ(Execute(0, 0), RC_OK);
        const Transcript t = RouterTranscript();
        EXPECT_EQ(t.input.substr(t.input.size() - 6), "save\r ") << "one space, and nothing after";
        EXPECT_EQ(t.saved, (RouterState{false, true, true}));
    }
}

// Notices between prompts in the replies to the passwords, the probe, the
// settings and the save: each reply is still complete at its last prompt,
// and the prompt learned is the console's last line, not the notice's.
TEST_F(RouterSessionTest, NoticesBetweenPromptsChangeNothing) {
    Scenario scenario;
    for (const char* line : {"demo-login", "kxdummy", "administrator", "demo-admin",
                             "console info off", "httpd service on", "upnp use off", "save"}) {
        scenario.notices.push_back({line});
    }
    StartRouter(scenario);
    EXPECT_EQ(Execute(0, 1), RC_OK);
    EXPECT_EQ(session.Prompt(), "kestrel-router# ");
    const Transcript t = RouterTranscript();
    EXPECT_EQ(t.input, kFullInput);
    EXPECT_EQ(t.saved, (RouterState{false, true, false}));
}

// A console not yet told "console info off" prints a notice, with its
// prompt again, after it has echoed a command and before it answers it.
// That prompt answers nothing: the command's own reply comes after it, and
// every later command is matched to its own reply. A refused save after
// such a notice must be told as refused.
TEST_F(RouterSessionTest, NoticeBetweenAnEchoAndItsReplyAnswersNothing) {
    struct Case {
        const char* command;
        const char* prompt;  // the prompt the notice comes with
    };
    const Case cases[] = {
        {"kxdummy", "kestrel-router> "},          {"administrator", "kestrel-router> "},
        {"console info off", "kestrel-router# "}, {"httpd service on", "kestrel-router# "},
        {"upnp use off", "kestrel-router# "},     {"save", "kestrel-router# "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Scenario scenario;
        scenario.injections.push_back({routersim::InjectPoint::AfterEcho,
                                       std::string("[INFO] LAN port 1 link up\r\n") + c.prompt,
                                       c.command, 100ms});
        routers.clear();
        StartRouter(scenario, "demo-login", "demo-admin", n++ % 4);
        EXPECT_EQ(Execute(0, 1), RC_OK);
        const Transcript t = RouterTranscript();
        EXPECT_EQ(t.input, kFullInput);
        EXPECT_EQ(t.saved, (RouterState{false, true, false}));

        Scenario refusing = scenario;
        refusing.rejectedCommands = {"save"};
        routers.clear();
        StartRouter(refusing, "demo-login", "demo-admin", n++ % 4);
        EXPECT_EQ(Execute(0, 1), RC_ROUTER_ERROR);
        EXPECT_EQ(RouterTranscript().lines.back(), "save");
    }
}

// "Password:" in a line of text with more after it is no request: a
// welcome or notice line that holds it before every prompt gets no password.
TEST_F(RouterSessionTest, PasswordTextInsideALineIsNoRequest) {
    Scenario scenario;
    scenario.injections.push_back({routersim::InjectPoint::BeforeEachPrompt,
                                   "Change the default Password: with \"password set\"\r\n", "",
                                   0ms});
    StartRouter(scenario);
    EXPECT_EQ(Execute(0, 1), RC_OK);
    const Transcript t = RouterTranscript();
    EXPECT_EQ(t.input, kFullInput);
    EXPECT_EQ(t.passwordLines, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(t.saved, (RouterState{false, true, false}));
}

// The echo as consoles send it: whatever its line end or control sequences,
// the console is known to echo, so a prompt it prints again after one
// command does not answer the next (here a refused save).
TEST_F(RouterSessionTest, EveryEchoFormIsRecognised) {
    using routersim::EchoForm;
    int n = 0;
    for (EchoForm form : {EchoForm::CrLf, EchoForm::Cr, EchoForm::Lf, EchoForm::CrNul,
                          EchoForm::ControlSequence, EchoForm::Redraw}) {
        SCOPED_TRACE(static_cast<int>(form));
        Scenario plain;
        plain.echo = form;
        routers.clear();
        StartRouter(plain, "demo-login", "demo-admin", n++ % 4);
        EXPECT_EQ(Execute(0, 1), RC_OK);
        EXPECT_TRUE(session.ConsoleEchoes());
        EXPECT_EQ(RouterTranscript().saved, (RouterState{false, true, false}));

        Scenario refusing = plain;
        refusing.reprint = {"upnp use off", 150ms};
        refusing.rejectedCommands = {"save"};
        routers.clear();
        StartRouter(refusing, "demo-login", "demo-admin", n++ % 4);
        EXPECT_EQ(Execute(0, 1), RC_ROUTER_ERROR);
        EXPECT_EQ(RouterTranscript().lines.back(), "save");
    }
}

// An error marker on any page of a setting's or the save's reply is the
// console refusing it.
TEST_F(RouterSessionTest, ErrorOnAnyPageIsTheReplysError) {
    struct Case {
        const char* command;
        std::size_t pages;
        std::size_t errorPage;
    };
    int n = 0;
    for (const Case& c : {Case{"save", 2, 1}, Case{"httpd service on", 2, 1},
                          Case{"upnp use off", 3, 2}, Case{"save", 3, 3}}) {
        SCOPED_TRACE(std::string(c.command) + " page " + std::to_string(c.errorPage));
        Scenario scenario;
        scenario.pagedError = {c.command, c.pages, c.errorPage};
        StartRouter(scenario, "demo-login", "demo-admin", n++ % 4);
        EXPECT_EQ(Execute(0, 1), RC_ROUTER_ERROR);
        const Transcript t = RouterTranscript();
        EXPECT_EQ(t.lines.back(), " ") << "nothing is sent after the last page";
        EXPECT_EQ(t.saved, (RouterState{true, true, true})) << "nothing was saved";
    }
}

// Subnegotiation parameters are no console text: inside an echo they leave
// it whole (and spelling the prompt they complete nothing: FailedSettings).
TEST_F(RouterSessionTest, SubnegotiationsInsideTextAreNotConsoleText) {
    Scenario inEcho;
    inEcho.injections = {
        {routersim::InjectPoint::InsideEcho, "\xFF\xFA\x18\x01\xFF\xF0", "httpd service on"}};
    StartRouter(inEcho);
    EXPECT_EQ(Execute(0, 1), RC_OK);
    EXPECT_EQ(RouterTranscript().saved, (RouterState{false, true, false}));
}

// A console already in administrator mode after "administrator" is not
// typed the administrator password.
TEST_F(RouterSessionTest, AdministratorPromptAtOnceNeedsNoPassword) {
    Scenario scenario;
    scenario.adminWithoutPassword = true;
    StartRouter(scenario);
    EXPECT_EQ(Execute(0, 1), RC_OK);
    const Transcript t = RouterTranscript();
    EXPECT_EQ(t.lines, (std::vector<std::string>{"demo-login", "kxdummy", "administrator",
                                                 "console info off", "httpd service on",
                                                 "upnp use off", "save"}));
    EXPECT_EQ(t.saved, (RouterState{false, true, false}));
}

TEST_F(RouterSessionTest, OpeningWhileConnectedClosesTheFirstConnection) {
    StartRouter(Scenario{});
    ASSERT_EQ(session.Open(&owner), RC_OK);
    ASSERT_EQ(session.Open(&owner), RC_OK);
    session.Close();
    DrainQueue();
    EXPECT_EQ(owner.sessionStates,
              (std::vector<WPARAM>{SS_OPENED, SS_CLOSED, SS_OPENED, SS_CLOSED}));
    EXPECT_TRUE(routers.back()->WaitForFinishedConnections(2, 10s));
}

// ---- failures of the opening ------------------------------------------------

struct OpenFailure {
    const char* name;
    void (*arrange)(Scenario&, std::string& login, std::string& admin);
    int expectedOpen;
    std::vector<int> expectedReported;  // what the dialog would be told
    std::vector<std::string> expectedLines;
    // The case needs the close to arrive with the console's last text.
    bool closeWithLastText = false;
};

void PrintTo(const OpenFailure& failure, std::ostream* os) {
    *os << failure.name;
}

class OpenFailures : public RouterSessionTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, ReturnTheirCodeAndLeaveNothingBehind) {
    if (GetParam().closeWithLastText && !Simulator::SendsTheCloseWithTheLastText()) {
        GTEST_SKIP() << "this system sends the close apart from the last text";
    }
    Scenario scenario;
    std::string login = "demo-login";
    std::string admin = "demo-admin";
    GetParam().arrange(scenario, login, admin);
    StartRouter(scenario, login, admin);

    EXPECT_EQ(session.Open(&owner), GetParam().expectedOpen);
    DrainQueue();
    EXPECT_EQ(owner.reported, GetParam().expectedReported);
    // Closing works while the opening runs: the connection ends at once.
    EXPECT_EQ(owner.socketHeldAfterClose, std::vector<bool>(owner.reported.size(), false));
    EXPECT_TRUE(owner.sessionStates.empty()) << "a failed opening posts nothing";
    EXPECT_FALSE(session.IsConnected());
    EXPECT_FALSE(session.HasSocket());
    EXPECT_EQ(session.Owner(), nullptr);

    const Transcript t = RouterTranscript();
    EXPECT_EQ(t.lines, GetParam().expectedLines);
}

const std::vector<std::string> kUpToProbe = {"demo-login", "kxdummy"};
const std::vector<std::string> kUpToAdmin = {"demo-login", "kxdummy", "administrator"};
const std::vector<std::string> kUpToConsoleInfo = {"demo-login", "kxdummy", "administrator",
                                                   "demo-admin", "console info off"};

INSTANTIATE_TEST_SUITE_P(
    Routers, OpenFailures,
    ::testing::Values(
        // Three password lines in all, then the router closes.
        OpenFailure{"WrongLoginPassword",
                    [](Scenario&, std::string& login, std::string&) { login = "wrong"; },
                    RC_LOGIN_REJECTED,
                    {RC_LOGIN_REJECTED},
                    {"wrong", "wrong", "wrong"}},
        // Closed before a password was asked for: nothing was refused.
        OpenFailure{
            "ClosedAtConnect",
            [](Scenario& s, std::string&, std::string&) { s.drop.point = DropPoint::AfterConnect; },
            RC_CONNECTION_CLOSED,
            {RC_CONNECTION_CLOSED},
            {}},
        OpenFailure{"ClosedAfterLoginPassword",
                    [](Scenario& s, std::string&, std::string&) {
                        s.drop.point = DropPoint::AfterLoginPassword;
                    },
                    RC_CONNECTION_CLOSED,
                    {RC_LOGIN_REJECTED},
                    {"demo-login"}},
        OpenFailure{"AdministratorBusy",
                    [](Scenario& s, std::string&, std::string&) { s.adminBusy = true; },
                    RC_ADMIN_BUSY,
                    {},
                    kUpToAdmin},
        OpenFailure{"WrongAdministratorPassword",
                    [](Scenario&, std::string&, std::string& admin) { admin = "nope"; },
                    RC_ADMIN_REJECTED,
                    {},
                    {"demo-login", "kxdummy", "administrator", "nope"}},
        OpenFailure{"ConsoleInfoRejected",
                    [](Scenario& s, std::string&, std::string&) {
                        s.rejectedCommands = {"console info off"};
                    },
                    RC_ROUTER_ERROR,
                    {},
                    kUpToConsoleInfo},
        OpenFailure{"SilentProbe",
                    [](Scenario& s, std::string&, std::string&) { s.silentCommands = {"kxdummy"}; },
                    RC_TIMEOUT,
                    {},
                    kUpToProbe},
        OpenFailure{
            "SilentAdministrator",
            [](Scenario& s, std::string&, std::string&) { s.silentCommands = {"administrator"}; },
            RC_TIMEOUT,
            {},
            kUpToAdmin},
        OpenFailure{"ClosedAfterProbe",
                    [](Scenario& s, std::string&, std::string&) {
                        s.drop.point = DropPoint::AfterCommand;
                        s.drop.command = "kxdummy";
                    },
                    RC_CONNECTION_CLOSED,
                    {RC_CONNECTION_CLOSED},
                    kUpToProbe},
        OpenFailure{"ClosedAfterConsoleInfo",
                    [](Scenario& s, std::string&, std::string&) {
                        s.drop.point = DropPoint::AfterCommand;
                        s.drop.command = "console info off";
                    },
                    RC_CONNECTION_CLOSED,
                    {RC_CONNECTION_CLOSED},
                    kUpToConsoleInfo},
        // The login password goes only to the password prompt: a console
        // that shows its prompt, or asks for a user name, gets one Enter
        // and nothing more.
        OpenFailure{"NoLoginPasswordAsked",
                    [](Scenario& s, std::string&, std::string&) { s.askPassword = false; },
                    RC_GENERAL_ERROR,
                    {},
                    {""}},
        OpenFailure{
            "UserNamePrompt",
            [](Scenario& s, std::string&, std::string&) { s.userPrompt = "router login: "; },
            RC_GENERAL_ERROR,
            {},
            {""}},
        // A console that asked for the password and closed has gone: it is
        // sent nothing, and nothing was refused.
        OpenFailure{
            "ClosedRightAfterThePasswordPrompt",
            [](Scenario& s, std::string&, std::string&) { s.drop.point = DropPoint::AfterOpening; },
            RC_CONNECTION_CLOSED,
            {},
            {},
            true},
        OpenFailure{"ClosedRightAfterTheAdministratorPasswordPrompt",
                    [](Scenario& s, std::string&, std::string&) {
                        s.drop = {DropPoint::AfterReply, false, "administrator", 0};
                    },
                    RC_CONNECTION_CLOSED,
                    {},
                    kUpToAdmin,
                    true},
        // "administrator" answered with the user prompt: no password is typed there.
        OpenFailure{"AdministratorAnsweredWithTheUserPrompt",
                    [](Scenario& s, std::string&, std::string&) {
                        s.promptOnlyCommands = {"administrator"};
                    },
                    RC_ADMIN_REJECTED,
                    {},
                    kUpToAdmin},
        OpenFailure{
            "ProbeReplyOverflows",
            [](Scenario& s, std::string&, std::string&) { s.largeReply.command = "kxdummy"; },
            RC_GENERAL_ERROR,
            {},
            kUpToProbe}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RouterSessionTest, StartFailureReturnsAtOnceWithNothingHeld) {
    record.StoreParams({"0.0.0.0", "demo-login", "demo-admin"});
    EXPECT_EQ(session.Open(&owner), RC_BAD_ADDRESS);
    DrainQueue();
    EXPECT_FALSE(session.HasSocket());
    EXPECT_EQ(session.Owner(), nullptr);
    EXPECT_TRUE(owner.sessionStates.empty());
    EXPECT_TRUE(owner.reported.empty());
}

// Nothing listens here: the refusal comes later, as a socket failure. No
// password was ever asked for, so none was refused.
TEST_F(RouterSessionTest, RefusedConnectIsReportedAsItselfNotAsARefusedLogin) {
    record.StoreParams({TestLoopbackAddress(1), "demo-login", "demo-admin"});
    EXPECT_EQ(session.Open(&owner), RC_SOCKET_ERROR);
    EXPECT_EQ(owner.reported, (std::vector<int>{RC_SOCKET_ERROR}));
    EXPECT_FALSE(session.HasSocket());
}

// A router that accepts and then says nothing would lock the dialog for
// ever; the opening gives up on its own after the reply-start limit, and a
// peer that has said nothing at all is never sent the password: after a
// second of silence it gets Enter once, as a console server that showed
// its prompt before the connection would need, and nothing else.
TEST_F(RouterSessionTest, SilentRouterEndsInATimeoutWithOnlyEnterSent) {
    Scenario scenario;
    scenario.silentAfterConnect = true;
    StartRouter(scenario);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Open(&owner), RC_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s) << "one wait, not two";
    EXPECT_FALSE(session.HasSocket());
    const Transcript t = RouterTranscript();
    EXPECT_EQ(t.lines, std::vector<std::string>{""});
    EXPECT_EQ(t.input, "\r");
}

TEST_F(RouterSessionTest, SilenceInAdministratorModeEndsInATimeout) {
    Scenario scenario;
    scenario.silentCommands = {"console info off"};
    StartRouter(scenario);
    EXPECT_EQ(session.Open(&owner), RC_TIMEOUT);
}

// A router that floods option requests and reads nothing: once the answers
// cannot go out, every further one would fail as well. The connection's
// first failure is its only report, and no password is sent.
TEST_F(RouterSessionTest, NegotiationFloodIsReportedOnce) {
    Scenario scenario;
    scenario.endlessNegotiation = true;
    scenario.neverReads = true;
    StartRouter(scenario);
    EXPECT_NE(session.Open(&owner), RC_OK);
    DrainQueue();
    ASSERT_LE(owner.reported.size(), 1u);
    if (!owner.reported.empty()) {
        EXPECT_NE(owner.reported[0], RC_LOGIN_REJECTED) << "no password was ever asked for";
    }
    EXPECT_FALSE(session.HasSocket());
    EXPECT_TRUE(RouterTranscript().input.empty());
}

// ---- failures of the settings -----------------------------------------------

// A setting or the save that the console does not answer with a clean
// prompt fails the execution: nothing is sent after it, and (where the
// console refused it) nothing was saved.
struct FailedSetting {
    const char* name;
    void (*arrange)(Scenario&);
    std::string command;  // the step that fails, the last line the router reads
    bool nothingSaved;
    bool consoleEchoes;  // the case needs the echo rule: the console echoes
};

void PrintTo(const FailedSetting& failure, std::ostream* os) {
    *os << failure.name;
}

class FailedSettings : public RouterSessionTest,
                       public ::testing::WithParamInterface<FailedSetting> {};

TEST_P(FailedSettings, EndTheExecutionAtTheirStep) {
    const FailedSetting& c = GetParam();
    Scenario scenario;
    c.arrange(scenario);
    StartRouter(scenario);
    EXPECT_EQ(Execute(0, 1), RC_ROUTER_ERROR);
    if (c.consoleEchoes) {
        EXPECT_TRUE(session.ConsoleEchoes());
    }
    const Transcript t = RouterTranscript();
    EXPECT_EQ(t.lines.back(), c.command) << "nothing is sent after the failed step";
    if (c.nothingSaved) {
        EXPECT_EQ(t.saved, RouterState{}) << "nothing was saved";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, FailedSettings,
    ::testing::Values(
        FailedSetting{"RejectedSetting", [](Scenario& s) { s.rejectedCommands = {"upnp use off"}; },
                      "upnp use off", true, false},
        // The console prints its prompt again after "upnp use off", then
        // refuses "save": the reprinted prompt is older than "save" and
        // answers nothing.
        FailedSetting{"ReprintedPromptDoesNotAnswerTheNextCommand",
                      [](Scenario& s) {
                          s.reprint = {"upnp use off", 150ms};
                          s.rejectedCommands = {"save"};
                      },
                      "save", true, true},
        // The probe's echo on the first page of a paged reply counts as well.
        FailedSetting{"EchoOnAnyPageOfTheProbeReplyCounts",
                      [](Scenario& s) {
                          s.echo = routersim::EchoForm::Lf;
                          s.pagedCommands = {"kxdummy"};
                          s.reprint = {"upnp use off", 150ms};
                          s.rejectedCommands = {"save"};
                      },
                      "save", true, true},
        // A notice that ends in the command's word, printed with the prompt
        // just before the real echo, is no echo.
        FailedSetting{"NoticeEndingInTheCommandsWordIsNoEcho",
                      [](Scenario& s) {
                          s.notices = {{"save", routersim::NoticePlace::BeforeEcho,
                                        "%CONFIG: running configuration changed, please save",
                                        300ms}};
                          s.rejectedCommands = {"save"};
                      },
                      "save", true, false},
        // Subnegotiation parameters spelling the prompt complete nothing.
        FailedSetting{"SubnegotiationSpellingThePromptCompletesNothing",
                      [](Scenario& s) {
                          s.injections = {{routersim::InjectPoint::AfterEcho,
                                           "\xFF\xFA\x18\x01kestrel-router# \xFF\xF0", "save",
                                           300ms}};
                          s.rejectedCommands = {"save"};
                      },
                      "save", true, false},
        // Only a clean prompt is success, not a password prompt.
        FailedSetting{"PasswordPromptAfterHttpd",
                      [](Scenario& s) { s.passwordPromptCommands = {"httpd service on"}; },
                      "httpd service on", false, false},
        FailedSetting{"PasswordPromptAfterUpnp",
                      [](Scenario& s) { s.passwordPromptCommands = {"upnp use off"}; },
                      "upnp use off", false, false},
        FailedSetting{"PasswordPromptAfterTheSave",
                      [](Scenario& s) { s.passwordPromptCommands = {"save"}; }, "save", false,
                      false}),
    [](const auto& param) { return std::string(param.param.name); });

// The router resets right after its reply to "console info off"; the next
// command cannot be sent, and that ends its exchange at once instead of
// waiting for a reply to something that never left.
TEST_F(RouterSessionTest, FailedSendEndsTheExchangeAtOnce) {
    Scenario scenario;
    scenario.drop = {DropPoint::AfterReply, true, "console info off", 0};
    StartRouter(scenario);
    ASSERT_EQ(session.Open(&owner), RC_OK);
    ASSERT_TRUE(routers.back()->WaitForFinishedConnections(1, 10s));
    std::this_thread::sleep_for(100ms);  // the reset has arrived
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.SetHttpd(0), RC_SEND_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_TRUE(owner.reported.empty()) << "the step's own failure is the one told";
    EXPECT_EQ(session.Save(), RC_SEND_FAILED) << "the connection stays failed";
}

// The router answers "save" and closes at once: the save was done, and the
// close that follows a complete reply changes nothing. (An answer with a
// message before its prompt is complete only after a second's silence.)
TEST_F(RouterSessionTest, CloseRightAfterACompleteReplyKeepsItsSuccess) {
    Scenario scenario;
    scenario.drop = {DropPoint::AfterReply, false, "save", 0};
    scenario.quietSave = true;
    StartRouter(scenario);
    EXPECT_EQ(Execute(0, 1), RC_OK);
    EXPECT_TRUE(owner.reported.empty());
    const Transcript t = RouterTranscript();
    EXPECT_TRUE(t.closedByRouter);
    EXPECT_EQ(t.saved, (RouterState{false, true, false}));
}

// A byte every 0.9 s keeps the silence timer from ever firing; the exchange
// still ends 60 s after it began.
TEST_F(RouterSessionTest, SlowEndlessReplyEndsAfterTheExchangeLimit) {
    Scenario scenario;
    scenario.endlessOutput = {"httpd service on", 900ms, false, 0ms};
    StartRouter(scenario);
    ASSERT_EQ(session.Open(&owner), RC_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.SetHttpd(0), RC_TIMEOUT);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 59s);
    EXPECT_LT(elapsed, 90s);
}

// A console that never stops sending: the exchange ends at the reply limit
// and the wait returns then, instead of reading on while data keeps coming.
TEST_F(RouterSessionTest, FastEndlessReplyEndsAtTheReplyLimit) {
    Scenario scenario;
    scenario.endlessOutput = {"httpd service on", 0ms, false, 0ms};
    StartRouter(scenario);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Execute(0, 1), RC_GENERAL_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_TRUE(RouterTranscript().lines.back() == "httpd service on");
}

// Endless output after a complete reply is nobody's reply: once it would
// have filled one, the connection is given up, and the next step fails.
TEST_F(RouterSessionTest, EndlessTextBetweenExchangesFailsTheNextStep) {
    Scenario scenario;
    scenario.endlessOutput = {"console info off", 0ms, true, 50ms};
    StartRouter(scenario);
    ASSERT_EQ(session.Open(&owner), RC_OK);
    // The loop runs on while the output goes on, as it does between two
    // steps and in the message box that follows; a timer of its own keeps
    // each wait short. The reports of the stream may come in bursts, with
    // the queue empty in between, so one drain of the queue is not enough.
    constexpr UINT_PTR kWakeTimer = 77;
    SetTimer(owner.GetSafeHwnd(), kWakeTimer, 10);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (session.ConnectionFailure() == RC_OK && std::chrono::steady_clock::now() < deadline) {
        PumpMessage();
    }
    KillTimer(owner.GetSafeHwnd(), kWakeTimer);
    DrainQueue();
    EXPECT_EQ(session.ConnectionFailure(), RC_GENERAL_ERROR);
    EXPECT_EQ(session.SetHttpd(0), RC_GENERAL_ERROR);
    EXPECT_TRUE(owner.reported.empty());
}

TEST_F(RouterSessionTest, RouterClosingDuringASettingClosesTheSession) {
    Scenario scenario;
    scenario.drop.point = DropPoint::AfterCommand;
    scenario.drop.command = "httpd service on";
    StartRouter(scenario);
    ASSERT_EQ(session.Open(&owner), RC_OK);
    // The owner closes the session (destroying its socket) inside the wait.
    EXPECT_EQ(session.SetHttpd(0), RC_CONNECTION_CLOSED);
    EXPECT_FALSE(session.HasSocket());
    EXPECT_FALSE(session.IsConnected());
    EXPECT_EQ(owner.reported, (std::vector<int>{RC_CONNECTION_CLOSED}));
    DrainQueue();
    EXPECT_EQ(owner.sessionStates, (std::vector<WPARAM>{SS_OPENED, SS_CLOSED}));
}

TEST_F(RouterSessionTest, RouterResettingDuringASettingClosesTheSession) {
    Scenario scenario;
    scenario.drop.point = DropPoint::AfterCommand;
    scenario.drop.command = "save";
    scenario.drop.reset = true;
    StartRouter(scenario);
    EXPECT_NE(Execute(0, 1), RC_OK);
    EXPECT_FALSE(session.HasSocket());
    const Transcript t = RouterTranscript();
    EXPECT_TRUE(t.reset);
    EXPECT_TRUE(t.saved.upnp) << "the save never happened";
}

// A pager that never stops would nest one wait per page until the stack
// gives out; the exchange ends after a bounded number of pages.
TEST_F(RouterSessionTest, EndlessPagerEndsWithAGeneralError) {
    Scenario scenario;
    scenario.pagedCommands = {"save"};
    scenario.endlessPager = true;
    StartRouter(scenario);
    EXPECT_EQ(Execute(0, 1), RC_GENERAL_ERROR);
    const Transcript t = RouterTranscript();
    std::size_t spaces = 0;
    for (const std::string& line : t.lines) {
        spaces += line == " " ? 1 : 0;
    }
    EXPECT_EQ(spaces, static_cast<std::size_t>(CRouterSession::MAX_CONTINUATIONS));
}

// A transport failure while the silence timer runs must not leave a timer
// behind that ends a later exchange with a false time-out.
TEST_F(RouterSessionTest, FailureWhileTheTimerRunsLeavesNoStrayTimer) {
    Scenario failing;
    failing.drop.point = DropPoint::AfterCommand;
    failing.drop.command = "kxdummy";
    StartRouter(failing);
    ASSERT_EQ(session.Open(&owner), RC_CONNECTION_CLOSED);

    // The second router answers slowly, so the execution spans several
    // periods of the failed opening's timer, were it left running.
    Scenario slow;
    slow.pacing.replyDelay = 300ms;
    StartRouter(slow, "demo-login", "demo-admin", 1);
    EXPECT_EQ(Execute(0, 1), RC_OK);
    EXPECT_EQ(RouterTranscript().input, kFullInput);
}

TEST_F(RouterSessionTest, DrippedRepliesAndStraddlingNegotiationStillWork) {
    Scenario scenario;
    scenario.charset = Charset::EucJp;
    scenario.pacing.pieceSize = 1;
    scenario.pacing.piecePause = 1ms;
    scenario.injections.push_back({routersim::InjectPoint::BeforeEachPrompt,
                                   std::string("\xff\xfd\x27\xff\xf1\0\xff\xff", 8), ""});
    StartRouter(scenario);
    EXPECT_EQ(Execute(0, 1), RC_OK);
    const Transcript t = RouterTranscript();
    EXPECT_EQ(t.input, kFullInput);
}

// ---- the engine where no router can reach ------------------------------------

// The mapping by phase is covered by the failure table above (a close during
// the log-in is told as a refused login, later as itself). A close report
// that the socket posted just before the session let it go arrives after
// the connection has ended; it must not tell the user of a failure.
TEST_F(RouterSessionTest, LateCloseReportAfterTheConnectionIsIgnored) {
    StartRouter(Scenario{});
    ASSERT_EQ(session.Open(&owner), RC_OK);
    ASSERT_EQ(session.Save(), RC_OK);
    PostMessage(owner.GetSafeHwnd(), UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED);
    session.Close();
    DrainQueue();
    EXPECT_TRUE(owner.reported.empty());
    EXPECT_EQ(session.LastResult(), RC_OK);
}

TEST_F(RouterSessionTest, TextWhileNoExchangeWaitsIsDropped) {
    StartRouter(Scenario{});
    ASSERT_EQ(session.Open(&owner), RC_OK);
    const std::string before(session.Reply(), session.ReplyLength());
    session.OnDataReady();
    EXPECT_EQ(std::string(session.Reply(), session.ReplyLength()), before);
    EXPECT_EQ(session.ExchangeState(), EXCHANGE_ENDED);
}

TEST_F(RouterSessionTest, SettingsWithoutAConnectionFailAtOnce) {
    EXPECT_EQ(session.SetHttpd(0), RC_SEND_FAILED);
    EXPECT_EQ(session.Save(), RC_SEND_FAILED);
}

// The passwords are needed only while the session opens: however the
// opening ends, the command table's password slot points nowhere and the
// command buffer that held the password lines is blank. A successful
// opening still goes on to the settings.
TEST_F(RouterSessionTest, OpeningLeavesNoPasswordInTheSession) {
    struct Case {
        const char* admin;
        int expected;
        int address;  // each case's router on an address of its own
    };
    for (const Case& c :
         {Case{"demo-admin", RC_OK, 0}, Case{"wrong-admin-password", RC_ADMIN_REJECTED, 1}}) {
        SCOPED_TRACE(c.admin);
        StartRouter(Scenario{}, "demo-login", c.admin, c.address);
        const int opened = session.Open(&owner);
        EXPECT_EQ(opened, c.expected);
        EXPECT_EQ(CRouterSession::FindCommand(CMD_PASSWORD)->args[0].pszText, nullptr);
        const std::string buffer(session.Command(), COMMAND_BUFFER_SIZE);
        EXPECT_EQ(buffer, std::string(COMMAND_BUFFER_SIZE, '\0'));
        if (opened == RC_OK) {
            EXPECT_EQ(session.SetHttpd(0), RC_OK);
            EXPECT_EQ(session.Save(), RC_OK);
        }
        session.Close();
        DrainQueue();
    }
}

// ---- the command log: what reached the router --------------------------------

using Fate = CCommandLog::Fate;
using Stage = CCommandLog::Stage;

struct LogCase {
    const char* name;
    std::function<void(Scenario&)> configure;
    std::string login;
    Stage reached;
    std::vector<std::pair<std::string, Fate>> entries;
    bool saved;
    bool unsaved;
};
void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLogTest : public RouterSessionTest, public ::testing::WithParamInterface<LogCase> {};

// The log the session keeps says what the router received: every command
// it calls accepted or refused was typed there, and the router runs and
// saves what the log's "saved" and "unsaved changes" say. Past a failure,
// the step machine's next command is recorded as not sent.
TEST_P(CommandLogTest, SaysWhatReachedTheRouter) {
    const LogCase& c = GetParam();
    Scenario scenario;
    if (c.configure) {
        c.configure(scenario);
    }
    StartRouter(scenario, c.login);
    // httpd service off, upnp use on (0 is the ON button's choice).
    const int rc = Execute(1, 0);
    if (rc != RC_OK && session.CommandLog().Reached() == Stage::Administrator &&
        session.CommandLog().Entries().size() == 2) {
        // As if the front end went on: the connection has failed, so
        // nothing is typed.
        EXPECT_NE(session.SetUpnp(0), RC_OK);
    }

    const CCommandLog& log = session.CommandLog();
    EXPECT_EQ(log.Reached(), c.reached);
    std::vector<std::pair<std::string, Fate>> entries;
    for (const CCommandLog::Entry& entry : log.Entries()) {
        entries.emplace_back(entry.command, entry.fate);
    }
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(log.Saved(), c.saved);
    EXPECT_EQ(log.UnsavedChanges(), c.unsaved);

    const Transcript t = RouterTranscript();
    for (const CCommandLog::Entry& entry : log.Entries()) {
        const bool typed =
            std::find(t.lines.begin(), t.lines.end(), entry.command) != t.lines.end();
        if (entry.fate == Fate::Accepted || entry.fate == Fate::Refused) {
            EXPECT_TRUE(typed) << entry.command;
        } else if (entry.fate == Fate::NotSent) {
            EXPECT_FALSE(typed) << entry.command;
        }
    }
    EXPECT_EQ(t.saved == t.running, !c.unsaved);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLogTest,
    ::testing::Values(
        LogCase{"Saved",
                nullptr,
                "demo-login",
                Stage::Administrator,
                {{"console info off", Fate::Accepted},
                 {"httpd service off", Fate::Accepted},
                 {"upnp use on", Fate::Accepted},
                 {"save", Fate::Accepted}},
                true,
                false},
        LogCase{"UpnpRefusedAfterHttpd",
                [](Scenario& s) { s.rejectedCommands = {"upnp use on"}; },
                "demo-login",
                Stage::Administrator,
                {{"console info off", Fate::Accepted},
                 {"httpd service off", Fate::Accepted},
                 {"upnp use on", Fate::Refused}},
                false,
                true},
        LogCase{"DroppedAtHttpdThenUpnpNotSent",
                [](Scenario& s) {
                    s.drop.point = DropPoint::AfterCommand;
                    s.drop.command = "httpd service off";
                },
                "demo-login",
                Stage::Administrator,
                {{"console info off", Fate::Accepted},
                 {"httpd service off", Fate::NoReply},
                 {"upnp use on", Fate::NotSent}},
                false,
                true},
        // The router closes as "save" arrives: whether it saved is not
        // known, so the running settings may differ from the saved ones.
        LogCase{"SaveUnanswered",
                [](Scenario& s) {
                    s.drop.point = DropPoint::AfterCommand;
                    s.drop.command = "save";
                },
                "demo-login",
                Stage::Administrator,
                {{"console info off", Fate::Accepted},
                 {"httpd service off", Fate::Accepted},
                 {"upnp use on", Fate::Accepted},
                 {"save", Fate::NoReply}},
                false,
                true},
        LogCase{"WrongLoginPassword", nullptr, "wrong", Stage::Connected, {}, false, false},
        LogCase{"AdministratorBusy",
                [](Scenario& s) { s.adminBusy = true; },
                "demo-login",
                Stage::LoggedIn,
                {},
                false,
                false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

}  // namespace kestrel
