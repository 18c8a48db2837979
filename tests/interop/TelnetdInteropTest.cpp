// Whole executions of the dialog against a Telnet server nobody here wrote:
// Debian's inetutils telnetd, running our console on a pseudo-terminal.
// What the console read, line by line, and what it saved are checked, not
// only what the dialog said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogTexts.h"
#include "MainDialogHarness.h"
#include "TelnetdServer.h"
#include "TestAddress.h"

namespace kestrel {

namespace {

using namespace dialog_texts;

// Every line a whole job types, as the console reads them.
std::vector<std::string> WholeJobLines(const std::string& httpd, const std::string& upnp) {
    return {"interop-login",    "kxdummy",
            "administrator",    "interop-admin",
            "console info off", "httpd service " + httpd,
            "upnp use " + upnp, "save"};
}

std::string SavedSettings(const std::string& httpd, const std::string& upnp) {
    return "console info off\nhttpd service " + httpd + "\nupnp use " + upnp + "\n";
}

class TelnetdInteropTest : public ::testing::Test {
public:
    void SetUp() override {
        if (!server.Failure().empty()) {
            GTEST_FAIL() << server.Failure();
        }
    }

    // After every execution the connection is closed, and telnetd and the
    // console end by themselves.
    void ExpectServerEnded() {
        EXPECT_TRUE(server.WaitUntilEnded(5000)) << "telnetd or the console is still running";
    }

    // A whole job with httpd on and upnp off: told as a success, every line
    // typed once and in order, and the settings saved.
    void ExpectWholeJobDone() {
        EXPECT_EQ(h.ws.MessageTexts(), std::vector<std::string>{SuccessText("on", "off")});
        EXPECT_TRUE(h.dialog.Outcome().ok);
        ExpectServerEnded();
        EXPECT_EQ(server.ConsoleLines(), WholeJobLines("on", "off"));
        EXPECT_EQ(server.Saved(), SavedSettings("on", "off"));
    }

    void RunWholeJob() {
        h.Fill(address, "interop-login", "interop-admin");
        ASSERT_TRUE(h.ws.ClickRadio(h.Hwnd(), IDC_HTTPD_ON));
        ASSERT_TRUE(h.Execute());
    }

    const std::string address = TestLoopbackAddress();
    TelnetdServer server{address, KESTREL_INTEROP_CONSOLE};
    MainDialogHarness h;
};

TEST_F(TelnetdInteropTest, WholeJobSucceedsAndTheConsoleSaves) {
    h.Fill(address, "interop-login", "interop-admin");
    ASSERT_TRUE(h.ws.ClickRadio(h.Hwnd(), IDC_HTTPD_ON));
    ASSERT_TRUE(h.Execute());

    EXPECT_EQ(h.ws.MessageTexts(), std::vector<std::string>{SuccessText("on", "off")});
    EXPECT_TRUE(h.dialog.Outcome().ok);
    EXPECT_EQ(h.dialog.Step(), STEP_IDLE);
    ExpectServerEnded();
    EXPECT_EQ(
        server.ConsoleLines(),
        (std::vector<std::string>{"interop-login", "kxdummy", "administrator", "interop-admin",
                                  "console info off", "httpd service on", "upnp use off", "save"}));
    EXPECT_EQ(server.Saved(), "console info off\nhttpd service on\nupnp use off\n");
}

// A console notice between two prompts right after the login, as consoles
// print them until "console info off": the login is still complete at the
// last prompt.
TEST_F(TelnetdInteropTest, NoticeAfterTheLoginChangesNothing) {
    server.WriteConsoleFile("notice", "[INFO] LAN port 1 link up\n");
    h.Fill(address, "interop-login", "interop-admin");
    ASSERT_TRUE(h.Execute());

    EXPECT_EQ(h.ws.MessageTexts(), std::vector<std::string>{SuccessText("off", "off")});
    ExpectServerEnded();
    EXPECT_EQ(server.ConsoleLines(),
              (std::vector<std::string>{"interop-login", "kxdummy", "administrator",
                                        "interop-admin", "console info off", "httpd service off",
                                        "upnp use off", "save"}));
    EXPECT_EQ(server.Saved(), "console info off\nhttpd service off\nupnp use off\n");
}

TEST_F(TelnetdInteropTest, WrongLoginPasswordIsToldAndNothingIsSaved) {
    h.Fill(address, "not-the-password", "interop-admin");
    ASSERT_TRUE(h.Execute());

    EXPECT_EQ(h.ws.MessageTexts(), std::vector<std::string>{kLoginRejected});
    EXPECT_FALSE(h.dialog.Outcome().ok);
    ExpectServerEnded();
    // The console closes after the third wrong password.
    EXPECT_EQ(server.ConsoleLines(), std::vector<std::string>(3, "not-the-password"));
    EXPECT_EQ(server.Saved(), "");
}

// A router answers each line a little after its terminal has echoed it, and
// prints a notice whenever a link comes up, with its prompt again: the notice
// may come inside the login's answer, between a command's echo and its
// answer, or at a prompt. Wherever it falls, the job is the same. The
// parameter is when the notice comes, in ms after the login password was
// accepted; with 50 ms to every answer the job's lines take about 400 ms.
class TelnetdNoticeMomentTest : public TelnetdInteropTest,
                                public ::testing::WithParamInterface<int> {};

TEST_P(TelnetdNoticeMomentTest, JobIsDoneWhereverTheNoticeFalls) {
    server.WriteConsoleFile("answer-delay", "50\n");
    server.WriteConsoleFile("notice-at", std::to_string(GetParam()) + "\n");
    RunWholeJob();
    ExpectServerEnded();
    // Where it fell, for the reader of a failure.
    const std::string shown = server.ConsoleFile("notice-shown");
    SCOPED_TRACE("the notice was printed " +
                 (shown.empty() ? std::string("not at all") : "while " + shown));
    ExpectWholeJobDone();
}

INSTANTIATE_TEST_SUITE_P(FirstFourHundredMs, TelnetdNoticeMomentTest, ::testing::Range(0, 401, 20),
                         [](const auto& p) { return "At" + std::to_string(p.param) + "ms"; });

// A console that takes its time to ask for the login password after its
// greeting: what is typed before the request stays in its terminal and
// answers it, so nothing may be typed before "Password:", and the password
// goes once. The parameter is how long after the greeting the request
// comes, in ms.
class TelnetdLatePasswordTest : public TelnetdInteropTest,
                                public ::testing::WithParamInterface<int> {};

TEST_P(TelnetdLatePasswordTest, PasswordAnswersTheRequestAndNothingBefore) {
    server.WriteConsoleFile("answer-delay", "50\n");
    server.WriteConsoleFile("password-delay", std::to_string(GetParam()) + "\n");
    RunWholeJob();
    ExpectWholeJobDone();
}

INSTANTIATE_TEST_SUITE_P(AfterTheGreeting, TelnetdLatePasswordTest, ::testing::Values(1200, 2500),
                         [](const auto& p) { return "After" + std::to_string(p.param) + "ms"; });

}  // namespace

}  // namespace kestrel
