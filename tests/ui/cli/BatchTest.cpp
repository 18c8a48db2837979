// kestrel-cli --inventory against several simulated routers over loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "BatchFixture.h"
#include "CliProcess.h"
#include "DialogTexts.h"
#include "TempFile.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using routersim::RouterState;
using routersim::Scenario;
using namespace dialog_texts;

// ---- every router does what its row asks ------------------------------------

// Each router saves its own row's choices, whichever port it listens on;
// the results come in the file's order, and the summary counts them.
TEST_F(BatchTest, EveryRouterSavesWhatItsRowAsks) {
    // Six routers put four on port 23 and two on ports of their own, so the file mixes rows with
    // an empty port and rows that name one.
    AddRouters(6);
    const char* choices[6][2] = {{"on", "off"}, {"off", "on"}, {"off", "off"},
                                 {"on", "on"},  {"off", "on"}, {"on", "off"}};
    std::string inventory = kHeader;
    for (std::size_t i = 0; i < routers.size(); ++i) {
        inventory += Row(i, choices[i][0], choices[i][1]);
    }
    TempFile file(inventory);
    // Three jobs for six routers: there are more rows than can run at once, yet the output must
    // still follow the file.
    const CliResult result = CliProcess::Run(Args(file.Path(), {"--jobs", "3"}), kPasswords);

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0);
    std::string expected;
    for (std::size_t i = 0; i < routers.size(); ++i) {
        expected += Target(i) + " OK\n";
    }
    EXPECT_EQ(result.out, expected + "6 routers: 6 OK, 0 failed\n");
    EXPECT_EQ(result.err, "");
    for (std::size_t i = 0; i < routers.size(); ++i) {
        routersim::Simulator& router = *routers[i].simulator;
        // The program can exit before the simulator has finished its side of the connection, so
        // the transcript is read only after this wait.
        ASSERT_TRUE(router.WaitForFinishedConnections(1, 10s));
        EXPECT_EQ(router.ConnectionCount(), 1u);
        const routersim::Transcript t = router.Transcripts().at(0);
        // The first setting is the console info, which a run turns off whatever the row says; the
        // other two are httpd and upnp. Row 0 asks for on and off, so it must save {false, true,
        // false}.
        EXPECT_EQ(t.saved, (RouterState{false, choices[i][0] == std::string("on"),
                                        choices[i][1] == std::string("on")}))
            << "router " << i;
        // The two passwords are the first and fourth lines the router receives, with two other
        // lines between them.
        EXPECT_EQ(t.lines.at(0), kLogin);
        EXPECT_EQ(t.lines.at(3), kAdmin);
    }
}

// --port is the port of every row that gives none.
TEST_F(BatchTest, PortOptionServesRowsWithoutAPort) {
    AddRouters(5);  // the fifth listens on a port of its own
    // This header has no port column at all, so the port can come only from the option or the
    // default.
    TempFile file("address,httpd,upnp\n" + routers[4].address + ",off,on\n");
    const CliResult result =
        CliProcess::Run(Args(file.Path(), {"--port", std::to_string(routers[4].port)}), kPasswords);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(routers[4].simulator->Saved(), (RouterState{false, false, true}));
    // The fifth router shares its address with the first, which listens on port 23. Had the option
    // been ignored, the run would have reached router 0, and this count would show it.
    EXPECT_EQ(routers[0].simulator->ConnectionCount(), 0u);
}

// A router that ends early is printed only after every router above it.
TEST_F(BatchTest, PrintsInTheFilesOrderWhenLaterRoutersEndFirst) {
    Scenario slow = WithPasswords();
    // Holds back each reply of the first router, while the other three keep the default pacing and
    // can end before it.
    slow.pacing.replyDelay = 60ms;
    AddRouter(slow);
    AddRouters(3);
    TempFile file(kHeader + Row(0, "on", "on") + Row(1, "on", "on") + Row(2, "on", "on") +
                  Row(3, "on", "on"));
    // Four jobs let all four routers run at the same time; with fewer, a later router might start
    // only after the slow one and the order would prove less.
    const CliResult result = CliProcess::Run(Args(file.Path(), {"--jobs", "4"}), kPasswords);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{Target(0) + " OK", Target(1) + " OK", Target(2) + " OK",
                                        Target(3) + " OK", "4 routers: 4 OK, 0 failed"}));
}

// ---- failures ------------------------------------------------------------------

// Each router fails in its own way; the dialog's message is its line, the
// summary counts the classes, and the exit status says some failed.
class FailuresTest : public BatchTest {
protected:
    void SetUp() override {
        AddRouter();  // succeeds
        Scenario wrongAdmin = WithPasswords();
        wrongAdmin.adminPassword = "another";
        AddRouter(wrongAdmin);
        Scenario busy = WithPasswords();
        busy.adminBusy = true;
        AddRouter(busy);
        Scenario rejectsSave = WithPasswords();
        // Only the save is refused, so the three settings before it are accepted and the router
        // ends up running something other than what it has saved.
        rejectsSave.rejectedCommands = {"save"};
        AddRouter(rejectsSave);
        // Port 1 of the first address: nothing listens there.
        inventory = kHeader + Row(0, "off", "on") + Row(1, "on", "on") + Row(2, "on", "on") +
                    Row(3, "on", "off") + routers[0].address + ",on,on,1\n";
    }
    // Filled by SetUp once the routers have their addresses and ports; each test writes it to a
    // file of its own.
    std::string inventory;
};

TEST_F(FailuresTest, EachRouterGetsTheDialogsMessage) {
    TempFile file(inventory);
    const CliResult result = CliProcess::Run(Args(file.Path()), kPasswords);

    ASSERT_TRUE(result.exited);
    // The batch has a status of its own for a run in which some router failed; the status of each
    // single failure appears in the JSON lines of the next test.
    EXPECT_EQ(result.exitStatus, 8);
    // The four class counts add up to the 4 failed. The last line is no further failure: it counts
    // router 3 a second time, because its settings were changed and not saved.
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{
                  Target(0) + " OK",
                  Target(1) + " " + kAdminRejected + " [reached logged in; nothing sent]",
                  Target(2) + " " + kAdminBusy + " [reached logged in; nothing sent]",
                  // What the router was left running, beside its message.
                  Target(3) + " " + kSettingFailed +
                      " [reached administrator; console info off accepted, "
                      "httpd service on accepted, upnp use off accepted, save "
                      "refused; not saved]",
                  routers[0].address + ":1 " + kNoResponse + " [reached connecting; nothing sent]",
                  "5 routers: 1 OK, 4 failed",
                  "  1 no response, communication error or connection failure",
                  "  1 administrator password refused",
                  "  1 administrator mode held by another user",
                  "  1 a setting or the save failed",
                  "  1 not saved: the running settings may differ from the "
                  "saved ones",
              }));
    // The failures of other rows must not keep the first router from saving what it was asked:
    // httpd off and upnp on.
    EXPECT_EQ(routers[0].simulator->Saved(), (RouterState{false, false, true}));
    EXPECT_EQ(routers[3].simulator->Saved(), kFactory);
    // Both streams are searched together, so a password shown in a result or in an error message
    // fails the test.
    ExpectNoPassword(result.out + result.err);
}

// --json: one object per router as a single run prints it, with its place,
// status and class, then the summary object.
TEST_F(FailuresTest, JsonLinesThenTheSummary) {
    TempFile file(inventory);
    const CliResult result = CliProcess::Run(Args(file.Path(), {"--json"}), kPasswords);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 8);
    const std::vector<std::string> lines = Lines(result.out);
    // Five router objects and one summary. This is an ASSERT because the checks below index into
    // the lines.
    ASSERT_EQ(lines.size(), 6u) << result.out;
    // What reached the router: its stage, then each command's fate in the
    // run's order (console info off, httpd, upnp, save).
    auto progress = [](const char* httpd, const char* upnp, const char* reached,
                       const std::vector<const char*>& fates, bool saved, bool unsaved) {
        // Must stay in the order the run sends the commands, since each fate is matched to its
        // command by position.
        const std::vector<std::string> commands = {"console info off",
                                                   std::string("httpd service ") + httpd,
                                                   std::string("upnp use ") + upnp, "save"};
        std::string text = std::string(",\"reached\":\"") + reached + "\",\"commands\":[";
        for (std::size_t c = 0; c < commands.size(); ++c) {
            text += std::string(c > 0 ? "," : "") + "{\"command\":\"" + commands[c] +
                    "\",\"result\":\"" + fates[c] + "\"}";
        }
        return text + "],\"saved\":" + (saved ? "true" : "false") +
               ",\"unsaved_changes\":" + (unsaved ? "true" : "false");
    };
    const std::vector<const char*> allAccepted(4, "accepted");
    const std::vector<const char*> noneSent(4, "not-sent");
    // Builds the whole expected line, so a member that is added, dropped or moved fails the
    // comparison. The text from progress goes in as done, between the messages and the port. The
    // port is the one the router listens on, which makes this usable only for rows that lead to a
    // running router.
    auto object = [&](std::size_t i, const char* httpd, const char* upnp, bool ok, int code,
                      const char* outcome, const std::string& messages, const std::string& done,
                      int line, int status, const char* kind) {
        return "{\"address\":\"" + routers[i].address + "\",\"host\":null,\"httpd\":\"" + httpd +
               "\",\"upnp\":\"" + upnp + "\",\"ok\":" + (ok ? "true" : "false") +
               ",\"result\":" + std::to_string(code) + ",\"outcome\":\"" + outcome +
               "\",\"messages\":[" + messages + "]" + done +
               ",\"port\":" + std::to_string(routers[i].port) +
               ",\"line\":" + std::to_string(line) + ",\"status\":" + std::to_string(status) +
               ",\"class\":\"" + kind + "\"}";
    };
    // A success carries one message of two lines, one for httpd and one for upnp. The line break
    // between them must appear as the escapes \r\n, or the object would not stay on one line of
    // output.
    EXPECT_EQ(lines[0],
              object(0, "off", "on", true, 0, "ok",
                     "\"'httpd service'コマンドを'off'に設定しました。\\r\\n'upnp "
                     "use'コマンドを'on'に設定しました。\"",
                     progress("off", "on", "administrator", allAccepted, true, false), 2, 0, "ok"));
    // Here result is the code of the failure and status is 5, the exit status for this class,
    // while the program itself exits with 8. The router was reached only as far as logged in, so
    // all four commands are not sent.
    EXPECT_EQ(
        lines[1],
        object(1, "on", "on", false, 33075, "wrong-admin-password", "\"" + kAdminRejected + "\"",
               progress("on", "on", "logged-in", noneSent, false, false), 3, 5, "admin_rejected"));
    // Three commands were accepted before the save was refused, so saved is false and
    // unsaved_changes is true. In the case above nothing was sent, and both are false.
    EXPECT_EQ(lines[3],
              object(3, "on", "off", false, 318, "setting-failed", "\"" + kSettingFailed + "\"",
                     progress("on", "off", "administrator",
                              {"accepted", "accepted", "accepted", "refused"}, false, true),
                     5, 7, "setting_failed"));
    // Written out by hand because object would print the port of router 0, which is 23, while this
    // row names port 1 at the same address.
    EXPECT_EQ(lines[4], "{\"address\":\"" + routers[0].address +
                            "\",\"host\":null,\"httpd\":\"on\",\"upnp\":\"on\",\"ok\":false,"
                            "\"result\":33055,\"outcome\":\"no-response\",\"messages\":[\"" +
                            kNoResponse + "\"]" +
                            progress("on", "on", "connecting", noneSent, false, false) +
                            ",\"port\":1,\"line\":6,\"status\":3,\"class\":\"no_connection\"}");
    // Ends just before the elapsed time, which differs from run to run; only the text up to there
    // and the closing brace are compared. The classes add up to the five routers: 1 ok and 4
    // failures of different kinds.
    const std::string summary =
        "{\"summary\":{\"routers\":5,\"ok\":1,\"failed\":4,\"not_started\":0,\"interrupted\":false,"
        "\"classes\":{\"ok\":1,\"input_refused\":0,\"no_connection\":1,\"login_rejected\":0,"
        "\"admin_rejected\":1,\"admin_busy\":1,\"setting_failed\":1,\"interrupted\":0,"
        "\"no_result\":0,\"not_started\":0},\"saved\":1,\"unsaved_changes\":1,"
        "\"state_unknown\":0,\"elapsed_ms\":";
    EXPECT_EQ(lines[5].substr(0, summary.size()), summary);
    EXPECT_EQ(lines[5].back(), '}');
}

// A wrong login password fails every router the same way, and still
// nothing but the dialog's message is printed.
TEST_F(BatchTest, WrongLoginPasswordFailsEachRouterWithItsMessage) {
    AddRouters(2);
    TempFile file(kHeader + Row(0, "on", "on") + Row(1, "on", "on"));
    // Only the first line, the login password, is wrong. The administrator password is right, so
    // the failure can come from the login alone.
    const CliResult result = CliProcess::Run(Args(file.Path()), "wrong\n" + kAdmin + "\n");

    ASSERT_TRUE(result.exited);
    // Still 8, although both routers failed for the same reason: a shared cause does not become
    // the status of the run.
    EXPECT_EQ(result.exitStatus, 8);
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{
                  Target(0) + " " + kLoginRejected + " [reached connected; nothing sent]",
                  Target(1) + " " + kLoginRejected + " [reached connected; nothing sent]",
                  "2 routers: 0 OK, 2 failed", "  2 login password refused"}));
    EXPECT_EQ(routers[0].simulator->Saved(), kFactory);
}

// ---- the inventory ---------------------------------------------------------------

struct InventoryCase {
    const char* name;
    std::string content;    // "@" is replaced by the router's address
    std::string err;        // the first problem reported
    std::string alsoErr{};  // and another one of the same run
};
// GoogleTest finds this function by the type of its argument and prints the case's name when a
// test fails, instead of the bytes of the struct.
void PrintTo(const InventoryCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes its routers from BatchTest and its case from the parameter, so each case starts with a
// fresh router and inventory.
class InventoryTest : public BatchTest, public ::testing::WithParamInterface<InventoryCase> {};

// A bad line is reported with its number, and nothing runs: no password
// is asked (the child has no terminal, so asking would fail differently)
// and no router is contacted, not even the good rows.
TEST_P(InventoryTest, BadLinesAreReportedAndNothingRuns) {
    const InventoryCase& c = GetParam();
    AddRouter();
    auto withAddress = [this](std::string text) {
        // Each search starts again from the beginning and ends when no @ is left; this works
        // because an address holds no @ itself.
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) {
            text.replace(at, 1, routers[0].address);
        }
        return text;
    };
    TempFile file(withAddress(c.content));
    const CliResult result = CliProcess::Run({"--inventory", file.Path()});

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    // The newline is part of the text sought, so the message must end exactly where the case says.
    // The second message is looked for without the file name and the newline.
    const std::string first = "kestrel-cli: " + file.Path() + ", " + withAddress(c.err) + "\n";
    // After the note of the columns not read, if there are any.
    EXPECT_NE(result.err.find(first), std::string::npos) << result.err;
    if (!c.alsoErr.empty()) {
        EXPECT_NE(result.err.find(withAddress(c.alsoErr)), std::string::npos) << result.err;
    }
    EXPECT_NE(result.err.find("nothing was run"), std::string::npos);
    EXPECT_EQ(routers[0].simulator->ConnectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InventoryTest,
    ::testing::Values(
        InventoryCase{"BadValue", "address,httpd,upnp\n@,on,off\n@,on,yes\n",
                      "line 3: upnp is \"yes\"; it must be on or off"},
        InventoryCase{"MissingField", "address,httpd,upnp\n# first\n@,on\n",
                      "line 3: 2 fields, but the header names 3 columns"},
        InventoryCase{"ExtraField", "address,httpd,upnp\n@,on,off,23\n",
                      "line 2: 4 fields, but the header names 3 columns"},
        InventoryCase{"NoAddress", "address,httpd,upnp\n  ,on,off\n", "line 2: no address"},
        InventoryCase{"MissingColumn", "address,httpd\n@,on\n", "line 1: no column upnp"},
        InventoryCase{"ExtraFieldAfterAFinalComma", "address,httpd,upnp,\n@,on,off,,x\n",
                      "line 2: 5 fields, but the header names 4 columns"},
        InventoryCase{"RowEndsBeforeAColumnRead", "site,address,httpd,upnp\nnorth,@,on\n",
                      "line 2: 3 fields, but the header names 4 columns"},
        InventoryCase{"ColumnTwice", "address,httpd,upnp,httpd\n@,on,off,on\n",
                      "line 1: the column httpd is named twice"},
        InventoryCase{"PortZero", "address,httpd,upnp,port\n@,on,off,0\n",
                      "line 2: port is \"0\"; it must be a number from 1 to 65535"},
        InventoryCase{"PortTooLarge", "address,httpd,upnp,port\n@,on,off,65536\n",
                      "line 2: port is \"65536\"; it must be a number from 1 to 65535"},
        InventoryCase{"PortNotANumber", "address,httpd,upnp,port\n@,on,off,2x\n",
                      "line 2: port is \"2x\"; it must be a number from 1 to 65535"},
        InventoryCase{"SameRouterTwice", "address,httpd,upnp,port\n@,on,off,\n@,off,off,23\n",
                      "line 3: @ port 23 is already listed on line 2"},
        // Compared as the connect reads them.
        InventoryCase{"SameAddressWrittenTwoWays",
                      "address,httpd,upnp\n127.35.100.1,on,off\n127.035.100.001,on,off\n",
                      "line 3: 127.035.100.001 port 23 is already listed on line 2 (as "
                      "127.35.100.1)"},
        InventoryCase{"SameNameWrittenTwoWays",
                      "address,httpd,upnp\nShop-12.Example.Test,on,off\nshop-12.example.test.,on,"
                      "off\n",
                      "line 3: shop-12.example.test. port 23 is already listed on line 2 (as "
                      "Shop-12.Example.Test)"},
        InventoryCase{"OpenQuote", "address,httpd,upnp\n\"@,on,off\n",
                      "line 2: a quoted field has no closing quote"},
        InventoryCase{"LineTooLong", "address,httpd,upnp\n@,on,off" + std::string(1100, ' ') + "\n",
                      "line 2: longer than 1024 bytes"},
        InventoryCase{"NulInAnAddress", std::string("address,httpd,upnp\n@\0.9,on,off\n", 31),
                      "line 2: holds a NUL byte"},
        // Addresses a single run would refuse, refused before anything runs.
        InventoryCase{"AddressOfThreeNumbers", "address,httpd,upnp\n@,on,off\n192.168.1,on,off\n",
                      "line 3: address \"192.168.1\" is neither an IPv4 address (four numbers "
                      "from 0 to 255) nor a host name"},
        InventoryCase{"AddressOfZeros", "address,httpd,upnp\n000.0.0.0,on,off\n",
                      "line 2: address \"000.0.0.0\" is no router's address"},
        InventoryCase{"MulticastAddress", "address,httpd,upnp\n224.0.0.1,on,off\n",
                      "line 2: address \"224.0.0.1\" is a multicast or broadcast address, which "
                      "cannot be connected to"},
        InventoryCase{"Ipv6Address", "address,httpd,upnp\n::1,on,off\n",
                      "line 2: address \"::1\" is neither an IPv4 address (four numbers from 0 "
                      "to 255) nor a host name"},
        // Both faults of one line in the same run.
        InventoryCase{"SameRouterTwiceWithABadValue", "address,httpd,upnp\n@,on,off\n@,maybe,off\n",
                      "line 3: httpd is \"maybe\"; it must be on or off",
                      "line 3: @ port 23 is already listed on line 2"},
        // A spreadsheet's cell: a line break inside quotes is CSV, and is
        // refused by the column's rule, on the line where the row starts.
        InventoryCase{"LineBreakInAQuotedValue", "address,httpd,upnp\n@,\"on\non\",off\n@,off\n",
                      "line 2: httpd is \"on\\non\"; it must be on or off; it holds a line break",
                      "line 4: 2 fields, but the header names 3 columns"},
        InventoryCase{"QuoteOpenToTheEnd", "address,httpd,upnp\n@,on,off\n\"@,on,off\n,,\n",
                      "line 3: a quoted field has no closing quote"},
        // LibreOffice's default in many locales: one message, no more.
        InventoryCase{"SeparatedBySemicolons",
                      "\"address\";\"httpd\";\"upnp\"\n\"@\";\"on\";\"off\"\n",
                      "line 1: the columns are separated by semicolons (;), but an inventory's "
                      "are separated by commas (,); save the file as CSV with the comma as the "
                      "field delimiter"},
        // Spaces a cell hides, named.
        InventoryCase{"NoBreakSpaceInAValue", "address,httpd,upnp\n@,on\u00A0,off\n",
                      "line 2: httpd is \"on\u00A0\"; it must be on or off; it holds a no-break "
                      "space (U+00A0)"},
        InventoryCase{"FullWidthSpaceInAnAddress", "address,httpd,upnp\n@\u3000,on,off\n",
                      "line 2: address \"@\u3000\" is neither an IPv4 address (four numbers "
                      "from 0 to 255) nor a host name; it holds a full-width space (U+3000)"},
        InventoryCase{"NoBreakSpaceInAColumnName", "address\u00A0,httpd,upnp\n@,on,off\n",
                      "line 1: no column address (the header's \"address\u00A0\" holds a "
                      "no-break space (U+00A0))"},
        InventoryCase{"OnlyAHeader", "address,httpd,upnp\n\n", "line 2: no routers are listed"},
        InventoryCase{"Empty", "",
                      "line 0: no header line naming the columns address, httpd "
                      "and upnp"}),
    [](const auto& p) { return std::string(p.param.name); });

// Comments, blank lines, CR LF line ends, quotes, spaces and columns in
// any order are all fine.
TEST_F(BatchTest, ReadsTheFormsACsvFileComesIn) {
    AddRouters(2);
    // The header puts upnp first and httpd last, so a reader that went by position would swap the
    // two settings. The last row has no line end and must be read all the same.
    TempFile file(
        "# routers of the shop\r\n\r\n  upnp , \"address\",httpd\r\n"
        "off,\"" +
        routers[0].address + "\" , on\r\n   # the second\r\n on ," + routers[1].address + ",off");
    const CliResult result = CliProcess::Run(Args(file.Path()), kPasswords);

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    // The first row reads off, address, on under the header upnp, address, httpd: httpd is on and
    // upnp is off. The second row is the reverse.
    EXPECT_EQ(routers[0].simulator->Saved(), (RouterState{false, true, false}));
    EXPECT_EQ(routers[1].simulator->Saved(), (RouterState{false, false, true}));
}

// As a spreadsheet writes a file someone keeps: header names and values in
// any case, columns of their own (a cell with a line break in one), a comma
// at the end of every line, rows emptied of their cells. The columns not
// read are named once on standard error.
TEST_F(BatchTest, ReadsTheFormsASpreadsheetWrites) {
    AddRouters(2);
    // The final comma of the header makes a sixth column without a name. The quoted cell breaks
    // across two lines but is one field, and the rows of commas alone are skipped rather than
    // refused for having no address.
    TempFile file("Name,Address,HTTPD,UPnP,Site,\r\n\"shop 1\nfloor 2\"," + routers[0].address +
                  ",ON,off,north,\r\n,,,,,\r\nshop 2," + routers[1].address +
                  ",Off,On,south,\r\n,,,,,\r\n");
    const CliResult result = CliProcess::Run(Args(file.Path()), kPasswords);

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    // The whole of standard error is compared: Name and Site are named in one message, and neither
    // the unnamed last column nor the empty rows add anything to it.
    EXPECT_EQ(result.err, "kestrel-cli: " + file.Path() +
                              ", line 1: ignoring the columns \"Name\", \"Site\" (the columns read "
                              "are address, httpd, upnp and port)\n");
    EXPECT_EQ(routers[0].simulator->Saved(), (RouterState{false, true, false}));
    EXPECT_EQ(routers[1].simulator->Saved(), (RouterState{false, false, true}));
}

// The parameter is the address as it would be typed; the same text goes to a single run and into
// an inventory.
class AddressCheckTest : public BatchTest, public ::testing::WithParamInterface<const char*> {};

// The file's check of an address agrees with a single run: what a single
// run refuses as an address (its dialog's check or the connect's rules),
// the inventory refuses before anything is asked or run.
TEST_P(AddressCheckTest, RefusedBeforeAnythingRunsAsASingleRunRefusesIt) {
    const std::string address = GetParam();
    const CliResult single = CliProcess::Run(
        {"--address=" + address, "--httpd", "on", "--upnp", "on", "--password-file", "-"},
        kPasswords);
    ASSERT_TRUE(single.exited);
    // The whole of standard error must be the dialog's message, whichever form was given.
    EXPECT_EQ(single.err, kAddressRefused + "\n");

    TempFile file("address,httpd,upnp\n\"" + address + "\",on,on\n");
    const CliResult batch = CliProcess::Run({"--inventory", file.Path()});
    ASSERT_TRUE(batch.exited);
    EXPECT_EQ(batch.exitStatus, 2);
    // Compared only as far as the word address, since the reason that follows depends on the form:
    // a multicast address gets another text than one with three numbers.
    EXPECT_NE(batch.err.find(file.Path() + ", line 2: address "), std::string::npos) << batch.err;
    EXPECT_EQ(batch.out, "");
}

INSTANTIATE_TEST_SUITE_P(Forms, AddressCheckTest,
                         ::testing::Values("192.168.1", "999.1.1.1", "::1", "0.0.0.0",
                                           "255.255.255.255", "224.0.0.1", "127.1", "0x7f.0.0.1",
                                           "1.2.3.4.5", "-1.2.3.4", "1. 2.3.4"),
                         [](const auto& p) {
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, so every other character becomes an underscore: ::1 gives
                             // Address___1. Two forms that differ only in such characters would
                             // get the same name, which is refused.
                             std::string name;
                             for (const char c : std::string(p.param)) {
                                 // The cast is needed because isalnum is undefined for a negative
                                 // value, which a plain char can hold.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return "Address_" + name;
                         });

struct BatchCommandLineCase {
    const char* name;
    std::vector<std::string> args;  // "@" is replaced by an inventory file
    int exitStatus;
};
// Found by GoogleTest through the argument's type, like the one for InventoryCase, so that a
// failure shows the name of the case.
void PrintTo(const BatchCommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case is a full argument list rather than additions to Args, so it can leave out the
// inventory or the password file.
class BatchCommandLineTest : public BatchTest,
                             public ::testing::WithParamInterface<BatchCommandLineCase> {};

// The inventory and the router are both good, and the passwords are at hand on standard input. The
// arguments alone must end the run, with some message on standard error and no connection made.
TEST_P(BatchCommandLineTest, EndsBeforeAnyConnection) {
    const BatchCommandLineCase& c = GetParam();
    AddRouter();
    TempFile file(kHeader + Row(0, "on", "on"));
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        // An argument is replaced only when it is exactly @ or #: the first becomes the
        // inventory's path, the second the router's address. Others pass through unchanged.
        arg = arg == "@" ? file.Path() : arg == "#" ? routers[0].address : arg;
    }
    const CliResult result = CliProcess::Run(args, kPasswords);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_NE(result.err, "");
    EXPECT_EQ(routers[0].simulator->ConnectionCount(), 0u);
}

// The status is 1 in each case, apart from the 2 that a bad line inside an inventory gives. An
// inventory or a password file that cannot be opened counts here too. JobsZero and JobsTooMany try
// 0 and 1001, both of which must be refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BatchCommandLineTest,
    ::testing::Values(
        BatchCommandLineCase{"WithAddress", {"--inventory", "@", "--address", "#"}, 1},
        BatchCommandLineCase{"WithHttpd", {"--inventory", "@", "--httpd", "on"}, 1},
        BatchCommandLineCase{"JobsWithoutInventory",
                             {"--address", "#", "--httpd", "on", "--upnp", "on", "--jobs", "2"},
                             1},
        BatchCommandLineCase{"JobsZero", {"--inventory", "@", "--jobs", "0"}, 1},
        BatchCommandLineCase{"JobsTooMany", {"--inventory", "@", "--jobs", "1001"}, 1},
        BatchCommandLineCase{"InventoryMissing", {"--inventory", "/nonexistent/kestrel.csv"}, 1},
        BatchCommandLineCase{"PasswordsUnreadable",
                             {"--inventory", "@", "--password-file", "/nonexistent/kestrel"},
                             1}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

}  // namespace kestrel
