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

}  // namespace

}  // namespace kestrel
