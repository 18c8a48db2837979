#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "DialogTexts.h"
#include "KestrelVersion.h"
#include "TempFile.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using routersim::RouterState;
using routersim::Scenario;
using namespace dialog_texts;

// The login password first, then the administrator's: the order in which the tool reads them and
// the router asks for them.
const std::string kPasswords = "demo-login\ndemo-admin\n";

// The success message as printed: the dialog's CR LF becomes a line feed.
std::string SuccessLines(const char* httpd, const char* upnp) {
    // Each of the two lines ends in a line feed, the last one too. The --json cases spell the
    // message out themselves, because there the CR LF stays.
    return std::string("'httpd service'コマンドを'") + httpd +
           "'に設定しました。\n'upnp use'コマンドを'" + upnp + "'に設定しました。\n";
}

// What a failed run says reached the router, after its messages: how far it
// got, then "command: fate" for console info off, the two settings and save.
std::string Reached(const char* stage, const std::vector<std::string>& fates,
                    const char* consequence) {
    std::string text = std::string("kestrel-cli: reached: ") + stage + "\n";
    for (const std::string& fate : fates) {
        text += "kestrel-cli: " + fate + "\n";
    }
    return text + "kestrel-cli: " + consequence + "\n";
}

const char* const kNothingChanged = "nothing changed on the router";
const char* const kNotSaved = "not saved: the running settings may differ from the saved ones";

std::vector<std::string> NothingSent(const char* httpd, const char* upnp) {
    return {"console info off: not sent", std::string("httpd service ") + httpd + ": not sent",
            std::string("upnp use ") + upnp + ": not sent", "save: not sent"};
}

// The JSON of a run that typed nothing that changes a setting (httpd on,
// upnp off).
std::string NothingSentJson() {
    return "\"commands\":[{\"command\":\"console info off\",\"result\":\"not-sent\"},"
           "{\"command\":\"httpd service on\",\"result\":\"not-sent\"},"
           "{\"command\":\"upnp use off\",\"result\":\"not-sent\"},"
           "{\"command\":\"save\",\"result\":\"not-sent\"}],"
           "\"saved\":false,\"unsaved_changes\":false";
}

// By default the passwords come from standard input. An empty `more` names no source for them,
// which makes the tool ask on its terminal, as TerminalTest needs.
std::vector<std::string> Args(const std::string& address, const char* httpd, const char* upnp,
                              std::vector<std::string> more = {"--password-file", "-"}) {
    std::vector<std::string> args = {"--address", address, "--httpd", httpd, "--upnp", upnp};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The router on this test process's own loopback address.
class CliTest : public ::testing::Test {
protected:
    // Port 23 is where the tool connects without --port. The assertion leaves only this helper,
    // not the calling test, so a router that failed to start shows up as a failure here and the
    // test still runs on.
    void StartRouter(const Scenario& scenario = Scenario{}, int port = 23) {
        router = std::make_unique<routersim::Simulator>(scenario);
        ASSERT_TRUE(router->Start(address, port)) << router->StartError();
    }
    // Waits first, so that the transcript is read after the connection has finished. The checks do
    // not stop the test, and without a transcript an empty one is returned; callers that index its
    // lines rely on the connection having been made.
    routersim::Transcript OnlyConnection() {
        EXPECT_TRUE(router->WaitForFinishedConnections(1, 10s));
        EXPECT_EQ(router->ConnectionCount(), 1u);
        const auto transcripts = router->Transcripts();
        return transcripts.empty() ? routersim::Transcript{} : transcripts.front();
    }

    const std::string address = TestLoopbackAddress();
    std::unique_ptr<routersim::Simulator> router;
};

// Looks for the two passwords of kPasswords and no others; a case that uses different ones, such
// as "wrong", is not searched for those.
void ExpectNoPassword(const CliResult& result) {
    for (const char* password : {"demo-login", "demo-admin"}) {
        EXPECT_EQ(result.out.find(password), std::string::npos);
        EXPECT_EQ(result.err.find(password), std::string::npos);
    }
}

// ---- how an execution ends ---------------------------------------------------

struct OutcomeCase {
    const char* name;
    std::function<void(Scenario&)> configure;  // null: the router as it comes
    bool listen;
    std::string address;  // empty: the router's
    const char* httpd;
    const char* upnp;
    std::string passwords;
    int exitStatus;
    std::string err;  // every message, one per line
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class OutcomeTest : public CliTest, public ::testing::WithParamInterface<OutcomeCase> {};

// The exit status names the failure the dialog reported first; the
// messages are the dialog's own, on standard error.
TEST_P(OutcomeTest, ExitsWithItsStatusAndPrintsTheDialogsMessages) {
    const OutcomeCase& c = GetParam();
    Scenario scenario;
    // Calling an empty std::function throws, so the cases with nullptr have to be skipped here.
    if (c.configure) {
        c.configure(scenario);
    }
    // Without this call `router` stays null, so the test body must not touch it afterwards.
    if (c.listen) {
        StartRouter(scenario);
    }
    const CliResult result = CliProcess::Run(
        Args(c.address.empty() ? address : c.address, c.httpd, c.upnp), c.passwords);

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // Compared in full, so an additional message or a different order fails. The success message
    // is expected on standard error as well, which leaves standard output empty in each case.
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    ExpectNoPassword(result);
}

INSTANTIATE_TEST_SUITE_P(
    Routers, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"HttpdOnUpnpOff", nullptr, true, "", "on", "off", kPasswords, 0,
                    SuccessLines("on", "off")},
        OutcomeCase{"HttpdOffUpnpOn", nullptr, true, "", "off", "on", kPasswords, 0,
                    SuccessLines("off", "on")},
        // As the inventory takes them: on and off in any case.
        OutcomeCase{"HttpdAndUpnpInCapitals", nullptr, true, "", "ON", "Off", kPasswords, 0,
                    SuccessLines("on", "off")},
        OutcomeCase{"AddressRefused", nullptr, true, "0.0.0.0", "on", "on", kPasswords, 2,
                    kAddressRefused + "\n"},
        // Past the dialog's check, refused when the connection starts: the
        // same refusal of the address, the same status.
        OutcomeCase{"ThreeNumbers", nullptr, true, "192.168.1", "on", "on", kPasswords, 2,
                    kAddressRefused + "\n"},
        OutcomeCase{"LeadingSpace", nullptr, true, " 127.0.0.1", "on", "on", kPasswords, 2,
                    kAddressRefused + "\n"},
        OutcomeCase{"FiveNumbers", nullptr, true, "127.0.0.1.5", "on", "on", kPasswords, 2,
                    kAddressRefused + "\n"},
        OutcomeCase{"GroupAddress", nullptr, true, "224.0.0.1", "on", "on", kPasswords, 2,
                    kAddressRefused + "\n"},
        OutcomeCase{"PasswordTooLong", nullptr, true, "", "on", "on",
                    "demo-login\n" + std::string(33, 'x') + "\n", 2, kPasswordTooLong + "\n"},
        OutcomeCase{"PasswordWithoutAnEightBitForm", nullptr, true, "", "on", "on",
                    "demo-login\n\xF0\x9F\x99\x82\n", 2, kPasswordUnusable + "\n"},
        OutcomeCase{"NothingListens", nullptr, false, "", "on", "on", kPasswords, 3,
                    kNoResponse + "\n"},
        OutcomeCase{"SilentConsole", [](Scenario& s) { s.silentCommands = {"kxdummy"}; }, true, "",
                    "on", "on", kPasswords, 3,
                    kNoResponse + "\n" + Reached("logged in", NothingSent("on", "on"),
                                                 kNothingChanged)},
        OutcomeCase{"DroppedAtAdministrator",
                    [](Scenario& s) {
                        s.drop.point = routersim::DropPoint::AfterCommand;
                        s.drop.command = "administrator";
                    },
                    true, "", "on", "on", kPasswords, 3,
                    kCommunicationError + "\n" +
                        Reached("logged in", NothingSent("on", "on"), kNothingChanged)},
        // The communication error comes first and decides the status.
        OutcomeCase{"DroppedAtHttpd",
                    [](Scenario& s) {
                        s.drop.point = routersim::DropPoint::AfterCommand;
                        s.drop.command = "httpd service on";
                    },
                    true, "", "on", "on", kPasswords, 3,
                    kCommunicationError + "\n" + kSettingFailed + "\n" +
                        Reached("administrator",
                                {"console info off: accepted", "httpd service on: no reply",
                                 "upnp use on: not sent", "save: not sent"},
                                kNotSaved)},
        OutcomeCase{"WrongLoginPassword", nullptr, true, "", "on", "on", "wrong\ndemo-admin\n", 4,
                    kLoginRejected + "\n" +
                        Reached("connected", NothingSent("on", "on"), kNothingChanged)},
        OutcomeCase{"WrongAdministratorPassword", nullptr, true, "", "on", "on",
                    "demo-login\nwrong\n", 5,
                    kAdminRejected + "\n" +
                        Reached("logged in", NothingSent("on", "on"), kNothingChanged)},
        OutcomeCase{"AdministratorHeldByAnother", [](Scenario& s) { s.adminBusy = true; }, true, "",
                    "on", "on", kPasswords, 6,
                    kAdminBusy + "\n" +
                        Reached("logged in", NothingSent("on", "on"), kNothingChanged)},
        OutcomeCase{"SaveRejected", [](Scenario& s) { s.rejectedCommands = {"save"}; }, true, "",
                    "on", "on", kPasswords, 7,
                    kSettingFailed + "\n" +
                        Reached("administrator",
                                {"console info off: accepted", "httpd service on: accepted",
                                 "upnp use on: accepted", "save: refused"},
                                kNotSaved)},
        // A refused setting after an accepted one: the router runs a
        // setting it has not saved, and that is what the run says.
        OutcomeCase{"UpnpRefusedAfterHttpd",
                    [](Scenario& s) { s.rejectedCommands = {"upnp use on"}; }, true, "", "off",
                    "on", kPasswords, 7,
                    kSettingFailed + "\n" +
                        Reached("administrator",
                                {"console info off: accepted", "httpd service off: accepted",
                                 "upnp use on: refused", "save: not sent"},
                                kNotSaved)}),
    [](const auto& p) { return std::string(p.param.name); });

// What reached the router: the whole dialogue, and the choices saved.
TEST_F(CliTest, SuccessSendsTheChoicesAndSavesThem) {
    StartRouter();
    const CliResult result = CliProcess::Run(Args(address, "on", "off"), kPasswords);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);

    const routersim::Transcript t = OnlyConnection();
    EXPECT_EQ(t.lines, (std::vector<std::string>{"demo-login", "kxdummy", "administrator",
                                                 "demo-admin", "console info off",
                                                 "httpd service on", "upnp use off", "save"}));
    EXPECT_EQ(t.passwordLines, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(t.saved, (RouterState{false, true, false}));
    // The tool is expected to end the connection itself after the save.
    EXPECT_FALSE(t.closedByRouter);
}

// ---- the password file ---------------------------------------------------------

struct PasswordFileCase {
    const char* name;
    std::string content;
    bool fromFile;            // false: standard input
    std::string routerAdmin;  // the router's administrator password, as bytes
    int exitStatus;
    std::string err;  // what standard error starts with
};
void PrintTo(const PasswordFileCase& c, std::ostream* os) {
    *os << c.name;
}

class PasswordFileTest : public CliTest, public ::testing::WithParamInterface<PasswordFileCase> {};

// Two lines, LF or CR LF, the last one with or without its line ending; a
// password goes to the dialog as UTF-8 and reaches the router in its 8-bit
// form. Anything less than two lines, or a password the router would read
// as something else, ends before a connection is made.
TEST_P(PasswordFileTest, ReadsTwoLinesOrRefuses) {
    const PasswordFileCase& c = GetParam();
    Scenario scenario;
    // Set as raw bytes, so a success proves the conversion: the login works only if the tool sent
    // this very 8-bit form of the UTF-8 or UTF-16 text in the file.
    scenario.adminPassword = c.routerAdmin;
    StartRouter(scenario);
    // Written for the standard input cases too, which do not use it. It has to live until the
    // child has ended, so it is a local of the test.
    TempFile file(c.content);
    const CliResult result =
        c.fromFile ? CliProcess::Run(Args(address, "off", "off", {"--password-file", file.Path()}))
                   : CliProcess::Run(Args(address, "off", "off"), c.content);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // Only the beginning is compared. An empty `err` therefore accepts any output, as in the
    // successful cases, and kUsage alone accepts any message that starts with the program's name.
    // The whole text is printed on failure.
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.err;
    // A refusal has to come before the router is contacted, and there is no transcript to look at.
    if (c.exitStatus != 0) {
        EXPECT_EQ(router->ConnectionCount(), 0u);
        return;
    }
    const routersim::Transcript t = OnlyConnection();
    // Fatal, unlike the checks around it, because the indexes 0 and 3 below would be out of range
    // in an empty transcript.
    ASSERT_EQ(t.passwordLines, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(t.lines[0], "demo-login");
    EXPECT_EQ(t.lines[3], c.routerAdmin);
}

// The start of the tool's own messages; the dialog's messages come without it, which is how the
// cases below tell status 1 from status 2.
const std::string kUsage = "kestrel-cli: ";

// Every byte of a literal, NULs included.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, so N - 1 drops just that one. A string built from the
    // bare pointer would stop at the first NUL, after the "d" in the UTF-16 cases.
    return std::string(text, N - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PasswordFileTest,
    ::testing::Values(
        PasswordFileCase{"LineFeedsOnStandardInput", kPasswords, false, "demo-admin", 0, ""},
        PasswordFileCase{"CrLfInAFile", "demo-login\r\ndemo-admin\r\n", true, "demo-admin", 0, ""},
        PasswordFileCase{"LastLineWithoutItsEnd", "demo-login\ndemo-admin", false, "demo-admin", 0,
                         ""},
        PasswordFileCase{"OnlyTheFirstTwoLinesCount", kPasswords + "third\n", true, "demo-admin", 0,
                         ""},
        PasswordFileCase{"JapanesePasswordAsShiftJis", "demo-login\n管理者\n", true,
                         "\x8A\xC7\x97\x9D\x8E\xD2", 0, ""},
        // The JIS forms that macOS and Linux input methods type.
        PasswordFileCase{"WaveDashAndMinusSign", "demo-login\n\u301Cpw\u2212\u2016\n", true,
                         "\x81\x60pw\x81\x7C\x81\x61", 0, ""},
        PasswordFileCase{"CentPoundNotSignEmDash", "demo-login\n\u00A2\u00A3\u00AC\u2014\n", false,
                         "\x81\x91\x81\x92\x81\xCA\x81\x5C", 0, ""},
        // As Notepad and PowerShell save a file: UTF-8 with a byte order
        // mark, UTF-16 little endian ("Unicode", PowerShell 5's ">") and big
        // endian with one.
        PasswordFileCase{"Utf8WithByteOrderMark", "\357\273\277demo-login\r\n管理者\r\n", true,
                         "\x8A\xC7\x97\x9D\x8E\xD2", 0, ""},
        PasswordFileCase{"Utf16LittleEndian",
                         Bytes("\377\376d\0e\0m\0o\0-\0l\0o\0g\0i\0n\0\r\0\n\0\xA1\x7B\x06\x74\x05"
                               "\x80\x1C\x30\r\0\n\0"),
                         true, "\x8A\xC7\x97\x9D\x8E\xD2\x81\x60", 0, ""},
        PasswordFileCase{"Utf16BigEndianWithoutTheLastLineEnd",
                         Bytes("\xFE\xFF\0d\0e\0m\0o\0-\0l\0o\0g\0i\0n\0\n\0x\xD8\x3D\xDE\x00"),
                         false, "x?", 2, kPasswordUnusable},
        PasswordFileCase{"Utf16CutOff", Bytes("\377\376d\0\n\0x\0\n"), true, "x", 1,
                         kUsage + "the password file is not valid UTF-16"},
        PasswordFileCase{"Utf16LoneSurrogate", Bytes("\377\376d\0\n\0\x00\xD8x\0\n\0"), true, "x",
                         1, kUsage + "the password file is not valid UTF-16"},
        PasswordFileCase{"SecondLineMissing", "demo-login\n", false, "demo-admin", 1, kUsage},
        PasswordFileCase{"OneLineWithoutItsEnd", "demo-login", true, "demo-admin", 1, kUsage},
        PasswordFileCase{"Empty", "", false, "demo-admin", 1, kUsage},
        // Refused by the dialog: the router would read something else.
        PasswordFileCase{"CarriageReturnInsideAPassword", "demo-login\ndemo\radmin\n", false,
                         "demo-admin", 2, kPasswordUnusable},
        PasswordFileCase{"NulInsideAPassword", std::string("demo-login\ndemo\0admin\n", 22), true,
                         "demo-admin", 2, kPasswordUnusable},
        // Cut at the reader's buffer, still far too long for the dialog.
        PasswordFileCase{"LineLongerThanTheReader", std::string(1000, 'x') + "\ndemo-admin\n",
                         false, "demo-admin", 2, kPasswordTooLong}),
    [](const auto& p) { return std::string(p.param.name); });

// Bytes that are not UTF-8 are text in the ANSI code page, as Notepad
// saves "ANSI" text: the system's on Windows, CP932 on Linux, so that a
// file from a Japanese office reaches the router as the same bytes on both.
TEST_F(CliTest, APasswordFileThatIsNotUtf8IsReadInTheAnsiCodePage) {
    Scenario scenario;
    scenario.adminPassword = "pw\x81\x7D\x81\x7E";
    StartRouter(scenario);
    TempFile file("demo-login\r\n" + InAnsiCodePage("pw\u00B1\u00D7") + "\r\n");
    const CliResult result =
        CliProcess::Run(Args(address, "off", "off", {"--password-file", file.Path()}));
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(OnlyConnection().lines.at(3), "pw\x81\x7D\x81\x7E");
}

struct NotTextCase {
    const char* name;
    std::string content;
    std::vector<std::string> said;  // each of them on standard error
};
void PrintTo(const NotTextCase& c, std::ostream* os) {
    *os << c.name;
}

class PasswordFileNotTextTest : public CliTest,
                                public ::testing::WithParamInterface<NotTextCase> {};

// A file in neither UTF-8 nor CP932 is refused naming the first such line
// and the encodings read (code page 932 is Windows' name for CP932); UTF-16
// saved without a byte order mark is named as such.
TEST_P(PasswordFileNotTextTest, IsRefusedNamingTheLineAndTheEncodings) {
    if (InAnsiCodePage("\u00B1") != "\x81\x7D") {
        GTEST_SKIP() << "the system's code page is not 932";
    }
    const NotTextCase& c = GetParam();
    StartRouter();
    TempFile file(c.content);
    const CliResult result =
        CliProcess::Run(Args(address, "off", "off", {"--password-file", file.Path()}));
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    for (const std::string& said : c.said) {
        EXPECT_NE(result.err.find(said), std::string::npos) << said << "\n" << result.err;
    }
    EXPECT_EQ(router->ConnectionCount(), 0u);
}

const std::string kReadAs =
    "; it is read as UTF-8 (with or without a byte order mark), UTF-16 with a byte order mark, or ";

INSTANTIATE_TEST_SUITE_P(
    Files, PasswordFileNotTextTest,
    ::testing::Values(
        NotTextCase{"SecondLineInNeither",
                    "demo-login\npw\x81\x20\n",
                    {kUsage + "line 2 of the password file is neither UTF-8 nor ", kReadAs}},
        // UTF-8 then CP932 (U+0105, then 管): a file has one encoding.
        NotTextCase{"LinesInEachOfTheTwo",
                    "\xC4\x85\n\x8A\xC7\n",
                    {kUsage + "the password file is neither UTF-8 (line 2 is not) nor ",
                     "932 (line 1 is not)" + kReadAs}},
        NotTextCase{"Utf16LittleEndianWithoutAMark",
                    Bytes("d\0e\0m\0o\0\n\0p\0w\0\n\0"),
                    {kUsage + "the password file is UTF-16 (little endian) without a byte order "
                              "mark; save it as UTF-8, or as UTF-16 with a byte order mark\n"}}),
    [](const auto& p) { return std::string(p.param.name); });

// The inventory is read as the password file is: PowerShell 5's
// "Get-Content a.csv > routers.csv" writes UTF-16 with a byte order mark,
// Notepad UTF-8 with one; the header is found in both.
TEST_F(CliTest, AnInventorySavedAsUtf16OrWithAByteOrderMarkIsRead) {
    StartRouter();
    const std::string text = "address,httpd,upnp\r\n" + address + ",on,off\r\n";
    // The byte order mark for little endian. Putting a zero byte after each character is enough
    // for UTF-16 only as long as the text is plain ASCII, which the header, the address and the
    // choices are.
    std::string utf16 = "\xFF\xFE";
    for (const char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    // Both forms run against the same router, hence the two finished connections awaited below.
    for (const std::string& content : {utf16, "\xEF\xBB\xBF" + text}) {
        TempFile file(content);
        const CliResult result =
            CliProcess::Run({"--inventory", file.Path(), "--password-file", "-"}, kPasswords);
        EXPECT_EQ(result.exitStatus, 0) << result.err << result.out;
    }
    EXPECT_TRUE(router->WaitForFinishedConnections(2, 10s));
    EXPECT_EQ(router->Saved(), (RouterState{false, true, false}));
}

// Excel's "CSV" on a Japanese Windows: CP932, with a column of the
// office's own in Japanese, which is named as it reads.
TEST_F(CliTest, AnInventoryInCp932IsReadAsOnAJapaneseWindows) {
    if (InAnsiCodePage("\u00B1") != "\x81\x7D") {
        GTEST_SKIP() << "the system's code page is not 932";
    }
    StartRouter();
    TempFile file(InAnsiCodePage("店舗,address,httpd,upnp\r\n渋谷店," + address + ",ON,off\r\n"));
    const CliResult result =
        CliProcess::Run({"--inventory", file.Path(), "--password-file", "-"}, kPasswords);
    EXPECT_EQ(result.exitStatus, 0) << result.err << result.out;
    EXPECT_NE(result.err.find("ignoring the column \"店舗\""), std::string::npos) << result.err;
    EXPECT_TRUE(router->WaitForFinishedConnections(1, 10s));
    EXPECT_EQ(router->Saved(), (RouterState{false, true, false}));
}

class InventoryNotTextTest : public CliTest, public ::testing::WithParamInterface<NotTextCase> {};

// As the password file: "@" in a case's text is the inventory's path.
TEST_P(InventoryNotTextTest, IsRefusedNamingTheLineAndTheEncodings) {
    if (InAnsiCodePage("\u00B1") != "\x81\x7D") {
        GTEST_SKIP() << "the system's code page is not 932";
    }
    const NotTextCase& c = GetParam();
    StartRouter();
    std::string content;
    for (const char ch : c.content) {
        content += ch == '@' ? address : std::string(1, ch);
    }
    TempFile file(content);
    const CliResult result = CliProcess::Run({"--inventory", file.Path()});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    for (std::string said : c.said) {
        if (const std::size_t at = said.find('@'); at != std::string::npos) {
            said.replace(at, 1, file.Path());
        }
        EXPECT_NE(result.err.find(said), std::string::npos) << said << "\n" << result.err;
    }
    EXPECT_EQ(router->ConnectionCount(), 0u);
}

std::string Utf16LittleEndian(const std::string& ascii) {
    std::string utf16;
    for (const char c : ascii) {
        utf16 += c;
        utf16 += '\0';
    }
    return utf16;
}

INSTANTIATE_TEST_SUITE_P(
    Files, InventoryNotTextTest,
    ::testing::Values(
        NotTextCase{"ThirdLineInNeither",
                    "address,httpd,upnp\n@,on,off\nx\x81\x20,on,off\n",
                    {kUsage + "line 3 of the inventory @ is neither UTF-8 nor ", kReadAs}},
        NotTextCase{"Utf16LittleEndianWithoutAMark",
                    Utf16LittleEndian("address,httpd,upnp\r\n127.0.0.1,on,off\r\n"),
                    {kUsage + "the inventory @ is UTF-16 (little endian) without a byte order "
                              "mark; save it as UTF-8, or as UTF-16 with a byte order mark\n"}}),
    [](const auto& p) { return std::string(p.param.name); });

// Files in folders and with names in Japanese, as a Windows user's are.
TEST_F(CliTest, FilesWithJapaneseNamesAreFound) {
    StartRouter();
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() /
        fs::path(u8"kestrel-山田-" +
                 std::u8string(reinterpret_cast<const char8_t*>(address.c_str())));
    fs::create_directories(folder);
    const fs::path passwords = folder / fs::path(u8"パスワード.txt");
    const fs::path inventory = folder / fs::path(u8"ルータ.csv");
    std::ofstream(passwords, std::ios::binary) << kPasswords;
    std::ofstream(inventory, std::ios::binary) << "address,httpd,upnp\n" << address << ",on,off\n";
    const auto utf8 = [](const fs::path& path) {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    };

    const CliResult single =
        CliProcess::Run(Args(address, "off", "on", {"--password-file", utf8(passwords)}));
    EXPECT_EQ(single.exitStatus, 0) << single.err;
    const CliResult batch =
        CliProcess::Run({"--inventory", utf8(inventory), "--password-file", utf8(passwords)});
    EXPECT_EQ(batch.exitStatus, 0) << batch.err;
    EXPECT_TRUE(router->WaitForFinishedConnections(2, 10s));
    EXPECT_EQ(router->Saved(), (RouterState{false, true, false}));
    fs::remove_all(folder);
}

// ---- --json ---------------------------------------------------------------------

struct JsonCase {
    const char* name;
    std::function<void(Scenario&)> configure;
    std::string address;  // empty: the router's
    std::string passwords;
    // A function and not a text, because the address belongs to the fixture and is not known when
    // the table is written.
    std::function<std::string(const std::string& address)> expected;
};
void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonTest : public CliTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(JsonTest, PrintsOneObjectAtTheEnd) {
    const JsonCase& c = GetParam();
    Scenario scenario;
    if (c.configure) {
        c.configure(scenario);
    }
    StartRouter(scenario);
    const std::string target = c.address.empty() ? address : c.address;
    const CliResult result =
        CliProcess::Run(Args(target, "on", "off", {"--password-file", "-", "--json"}), c.passwords);
    ASSERT_TRUE(result.exited);
    // Standard output has to be this one object and a line feed, nothing before or after. The
    // object's key order and spacing are part of the comparison.
    EXPECT_EQ(result.out, c.expected(target) + "\n");
    ExpectNoPassword(result);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, JsonTest,
    ::testing::Values(
        JsonCase{"Success", nullptr, "", kPasswords,
                 [](const std::string& a) {
                     return "{\"address\":\"" + a +
                            "\",\"host\":null,\"httpd\":\"on\",\"upnp\":\"off\",\"ok\":true,"
                            "\"result\":0,\"outcome\":\"ok\","
                            "\"messages\":[\"'httpd service'コマンドを'on'に設定しました。\\r\\n"
                            "'upnp use'コマンドを'off'に設定しました。\"],"
                            "\"reached\":\"administrator\",\"commands\":["
                            "{\"command\":\"console info off\",\"result\":\"accepted\"},"
                            "{\"command\":\"httpd service on\",\"result\":\"accepted\"},"
                            "{\"command\":\"upnp use off\",\"result\":\"accepted\"},"
                            "{\"command\":\"save\",\"result\":\"accepted\"}],"
                            "\"saved\":true,\"unsaved_changes\":false}";
                 }},
        JsonCase{"AdministratorRefused", nullptr, "", "demo-login\nwrong\n",
                 [](const std::string& a) {
                     return "{\"address\":\"" + a +
                            "\",\"host\":null,\"httpd\":\"on\",\"upnp\":\"off\",\"ok\":false,"
                            "\"result\":33075,\"outcome\":\"wrong-admin-password\","
                            "\"messages\":[\"" +
                            kAdminRejected + "\"],\"reached\":\"logged-in\"," + NothingSentJson() +
                            "}";
                 }},
        // Escapes, and a byte that is not UTF-8 written as U+FFFD.
        JsonCase{"AddressNeedingEscapes", nullptr, "\t\"\\\x01\xFF", kPasswords,
                 [](const std::string&) {
                     return "{\"address\":\"\\t\\\"\\\\\\u0001\xEF\xBF\xBD\",\"host\":null,"
                            "\"httpd\":\"on\","
                            "\"upnp\":\"off\",\"ok\":false,\"result\":0,"
                            "\"outcome\":\"input-refused\",\"messages\":[\"" +
                            kAddressRefused + "\"],\"reached\":\"not-connected\"," +
                            NothingSentJson() + "}";
                 }}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- --port ---------------------------------------------------------------------

struct PortCase {
    const char* name;
    bool givePort;
    int exitStatus;
    std::string err;
};
void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class PortTest : public CliTest, public ::testing::WithParamInterface<PortCase> {};

// A console behind port forwarding is reached with --port; without it the
// tool knocks on port 23, where nothing listens.
TEST_P(PortTest, ReachesTheConsoleOnlyOnItsPort) {
    const PortCase& c = GetParam();
    // Port 0 asks for any free port; Port() below tells which one it became.
    StartRouter(Scenario{}, 0);
    std::vector<std::string> more = {"--password-file", "-"};
    if (c.givePort) {
        more.insert(more.end(), {"--port", std::to_string(router->Port())});
    }
    const CliResult result = CliProcess::Run(Args(address, "on", "on", more), kPasswords);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.err, c.err);
    // Counting connections shows that the router was really reached, or left alone, whatever the
    // tool reported.
    EXPECT_EQ(router->ConnectionCount(), c.givePort ? 1u : 0u);
}

// Without the option the outcome is that of a router that does not listen: status 3 and the same
// message.
INSTANTIATE_TEST_SUITE_P(Ports, PortTest,
                         ::testing::Values(PortCase{"Given", true, 0, SuccessLines("on", "on")},
                                           PortCase{"Default23", false, 3, kNoResponse + "\n"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the command line -------------------------------------------------------------

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;  // "@" is replaced by the router's address
    int exitStatus;
    std::string out;  // standard output, exactly or a part of it
    bool outExact;
};
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTest : public CliTest, public ::testing::WithParamInterface<CommandLineCase> {};

// Usage errors end with 1, say why on standard error and contact nothing;
// --help and --version print on standard output and end with 0.
TEST_P(CommandLineTest, EndsBeforeAnyConnection) {
    const CommandLineCase& c = GetParam();
    StartRouter();
    std::vector<std::string> args = c.args;
    // Only an argument that is exactly "@" is replaced; one that merely contains it stays as it
    // is. The copy keeps the shared parameter unchanged.
    for (std::string& arg : args) {
        if (arg == "@") {
            arg = address;
        }
    }
    const CliResult result = CliProcess::Run(args, kPasswords);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // Exact comparison is what lets "" mean that nothing may be printed; searching for an empty
    // text would succeed in any output.
    if (c.outExact) {
        EXPECT_EQ(result.out, c.out);
    } else {
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    }
    // Ties the two together in both directions: a failure has to say something on standard error,
    // and a success has to keep it empty.
    EXPECT_EQ(result.err.empty(), c.exitStatus == 0) << result.err;
    EXPECT_EQ(router->ConnectionCount(), 0u);
}

// The required options and no password source. Cases built on it with With differ from a complete
// command line in what they add.
const std::vector<std::string> kValid = {"--address", "@", "--httpd", "on", "--upnp", "on"};

std::vector<std::string> With(std::vector<std::string> more) {
    std::vector<std::string> args = kValid;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Nothing", {}, 1, "", true},
        CommandLineCase{"NoUpnp", {"--address", "@", "--httpd", "on"}, 1, "", true},
        CommandLineCase{
            "HttpdMaybe", {"--address", "@", "--httpd", "maybe", "--upnp", "on"}, 1, "", true},
        CommandLineCase{"PortZero", With({"--port", "0"}), 1, "", true},
        CommandLineCase{"PortTooLarge", With({"--port", "65536"}), 1, "", true},
        CommandLineCase{"PortNotANumber", With({"--port", "23x"}), 1, "", true},
        CommandLineCase{"PasswordOption", With({"--password", "demo-login"}), 1, "", true},
        CommandLineCase{"ExtraArgument", With({"--password-file", "-", "extra"}), 1, "", true},
        CommandLineCase{"PasswordFileMissing", With({"--password-file", "/nonexistent/kestrel"}), 1,
                        "", true},
        // The child runs without a terminal to ask on.
        CommandLineCase{"NoTerminalToAskOn", kValid, 1, "", true},
        CommandLineCase{"Help", {"--help"}, 0, "--password-file FILE", false},
        CommandLineCase{"Version", {"--version"}, 0, "Kestrel Version " KESTREL_VERSION_STRING "\n", true}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- asking on the terminal ---------------------------------------------------------

class TerminalTest : public CliTest {
protected:
    // `address` belongs to the base class and is ready when `cli` is built from it. In the other
    // direction, `cli` is destroyed first, so a child left over by a failed test is killed before
    // the router goes away.
    TerminalTest() : cli(Args(address, "on", "off", {}), true) {}
    CliProcess cli;
};

// The prompts go to the terminal, not standard output; what is typed there
// is not echoed, and the terminal echoes again afterwards.
TEST_F(TerminalTest, AsksForBothPasswordsWithoutEcho) {
    StartRouter();
    ASSERT_TRUE(cli.Start(""));
    // The wait has to come before the echo is checked and before anything is typed: until the tool
    // has switched the echo off, the terminal would repeat the password.
    ASSERT_TRUE(cli.ReadTerminalUntil("ログインパスワード: "));
    EXPECT_FALSE(cli.TerminalEchoes());
    // A carriage return is what the Enter key sends.
    ASSERT_TRUE(cli.TypeOnTerminal("demo-login\r"));
    ASSERT_TRUE(cli.ReadTerminalUntil("管理パスワード: "));
    ASSERT_TRUE(cli.TypeOnTerminal("demo-admin\r"));
    const CliResult result = cli.Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    // Standard error is still the pipe, since ErrorsToTerminal was not called. An exact match
    // shows that the prompts went to the terminal and not here.
    EXPECT_EQ(result.err, SuccessLines("on", "off"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(cli.TerminalOutput().find("demo-"), std::string::npos) << cli.TerminalOutput();
    // Can still be asked after the child has ended, because CliProcess holds the terminal's other
    // side open itself.
    EXPECT_TRUE(cli.TerminalEchoes());
    EXPECT_EQ(OnlyConnection().lines[3], "demo-admin");
}

TEST_F(TerminalTest, CtrlCAtThePromptRestoresTheEcho) {
    StartRouter();
    ASSERT_TRUE(cli.Start(""));
    ASSERT_TRUE(cli.ReadTerminalUntil("ログインパスワード: "));
    ASSERT_TRUE(cli.TypeOnTerminal("demo-login\r"));
    ASSERT_TRUE(cli.ReadTerminalUntil("管理パスワード: "));
    // Makes the last echo check mean something: the echo must be off now for its return to be the
    // tool's doing.
    ASSERT_FALSE(cli.TerminalEchoes());
    // The byte that Ctrl+C types; the terminal turns it into SIGINT for the program in its
    // foreground.
    ASSERT_TRUE(cli.TypeOnTerminal("\x03"));
    const CliResult result = cli.Wait();

    // The child has to die from the signal and not exit with a status of its own, so that a
    // calling shell sees the interruption; the echo must be back before that happens.
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_TRUE(cli.TerminalEchoes());
    EXPECT_EQ(router->ConnectionCount(), 0u);
}

}  // namespace

}  // namespace kestrel
