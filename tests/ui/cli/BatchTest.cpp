// kestrel-cli --inventory against several simulated routers over loopback.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "DialogTexts.h"
#include "TempFile.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace {

using namespace std::chrono_literals;
using routersim::RouterState;
using routersim::Scenario;
using namespace dialog_texts;

// Passwords that appear nowhere else, so finding them anywhere is a leak.
const std::string kLogin = "batch-login-7q";
const std::string kAdmin = "batch-admin-3x";
const std::string kPasswords = kLogin + "\n" + kAdmin + "\n";
const RouterState kFactory{true, true, true};

Scenario WithPasswords(Scenario scenario = Scenario{}) {
    scenario.loginPassword = kLogin;
    scenario.adminPassword = kAdmin;
    return scenario;
}

#ifndef _WIN32
// Linux only: the children of a process, from /proc.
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
#endif  // _WIN32

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct Router {
    std::string address;
    int port = 23;
    std::unique_ptr<routersim::Simulator> simulator;
};

// Routers on this process's four loopback addresses: the first four on port
// 23, the others on ports of their own.
class BatchTest : public ::testing::Test {
protected:
    void AddRouter(const Scenario& scenario = WithPasswords()) {
        const int n = static_cast<int>(routers.size());
        Router router;
        router.address = TestLoopbackAddress(n % 4);
        router.simulator = std::make_unique<routersim::Simulator>(scenario);
        ASSERT_TRUE(router.simulator->Start(router.address, n < 4 ? 23 : 0))
            << router.simulator->StartError();
        router.port = router.simulator->Port();
        routers.push_back(std::move(router));
    }
    void AddRouters(std::size_t count, const Scenario& scenario = WithPasswords()) {
        for (std::size_t i = 0; i < count; ++i) {
            AddRouter(scenario);
        }
    }
    // The inventory row of router i; port 23 is left to the default.
    std::string Row(std::size_t i, const char* httpd, const char* upnp) const {
        const Router& r = routers.at(i);
        return r.address + "," + httpd + "," + upnp + "," +
               (r.port == 23 ? "" : std::to_string(r.port)) + "\n";
    }
    // What the result line names it by.
    std::string Target(std::size_t i) const {
        const Router& r = routers.at(i);
        return r.port == 23 ? r.address : r.address + ":" + std::to_string(r.port);
    }
    std::size_t Connections() const {
        std::size_t count = 0;
        for (const Router& r : routers) {
            count += r.simulator->ConnectionCount();
        }
        return count;
    }
    bool WaitForConnections(std::size_t count) const {
        for (int i = 0; i < 1000 && Connections() < count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return Connections() >= count;
    }
    static std::vector<std::string> Args(const std::string& inventory,
                                         std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--inventory", inventory, "--password-file", "-"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::vector<Router> routers;
};

const std::string kHeader = "address,httpd,upnp,port\n";

void ExpectNoPassword(const std::string& text) {
    EXPECT_EQ(text.find(kLogin), std::string::npos);
    EXPECT_EQ(text.find(kAdmin), std::string::npos);
}

// ---- every router does what its row asks ------------------------------------

// Each router saves its own row's choices, whichever port it listens on;
// the results come in the file's order, and the summary counts them.
TEST_F(BatchTest, EveryRouterSavesWhatItsRowAsks) {
    AddRouters(6);
    const char* choices[6][2] = {{"on", "off"}, {"off", "on"}, {"off", "off"},
                                 {"on", "on"},  {"off", "on"}, {"on", "off"}};
    std::string inventory = kHeader;
    for (std::size_t i = 0; i < routers.size(); ++i) {
        inventory += Row(i, choices[i][0], choices[i][1]);
    }
    TempFile file(inventory);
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
        ASSERT_TRUE(router.WaitForFinishedConnections(1, 10s));
        EXPECT_EQ(router.ConnectionCount(), 1u);
        const routersim::Transcript t = router.Transcripts().at(0);
        EXPECT_EQ(t.saved, (RouterState{false, choices[i][0] == std::string("on"),
                                        choices[i][1] == std::string("on")}))
            << "router " << i;
        EXPECT_EQ(t.lines.at(0), kLogin);
        EXPECT_EQ(t.lines.at(3), kAdmin);
    }
}

// --port is the port of every row that gives none.
TEST_F(BatchTest, PortOptionServesRowsWithoutAPort) {
    AddRouters(5);  // the fifth listens on a port of its own
    TempFile file("address,httpd,upnp\n" + routers[4].address + ",off,on\n");
    const CliResult result =
        CliProcess::Run(Args(file.Path(), {"--port", std::to_string(routers[4].port)}), kPasswords);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(routers[4].simulator->Saved(), (RouterState{false, false, true}));
    EXPECT_EQ(routers[0].simulator->ConnectionCount(), 0u);
}

// A router that ends early is printed only after every router above it.
TEST_F(BatchTest, PrintsInTheFilesOrderWhenLaterRoutersEndFirst) {
    Scenario slow = WithPasswords();
    slow.pacing.replyDelay = 60ms;
    AddRouter(slow);
    AddRouters(3);
    TempFile file(kHeader + Row(0, "on", "on") + Row(1, "on", "on") + Row(2, "on", "on") +
                  Row(3, "on", "on"));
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
        rejectsSave.rejectedCommands = {"save"};
        AddRouter(rejectsSave);
        // Port 1 of the first address: nothing listens there.
        inventory = kHeader + Row(0, "off", "on") + Row(1, "on", "on") + Row(2, "on", "on") +
                    Row(3, "on", "off") + routers[0].address + ",on,on,1\n";
    }
    std::string inventory;
};

TEST_F(FailuresTest, EachRouterGetsTheDialogsMessage) {
    TempFile file(inventory);
    const CliResult result = CliProcess::Run(Args(file.Path()), kPasswords);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 8);
    EXPECT_EQ(Lines(result.out), (std::vector<std::string>{
                                     Target(0) + " OK",
                                     Target(1) + " " + kAdminRejected,
                                     Target(2) + " " + kAdminBusy,
                                     Target(3) + " " + kSettingFailed,
                                     routers[0].address + ":1 " + kNoResponse,
                                     "5 routers: 1 OK, 4 failed",
                                     "  1 no response, communication error or connection failure",
                                     "  1 administrator password refused",
                                     "  1 administrator mode held by another user",
                                     "  1 a setting or the save failed",
                                 }));
    EXPECT_EQ(routers[0].simulator->Saved(), (RouterState{false, false, true}));
    EXPECT_EQ(routers[3].simulator->Saved(), kFactory);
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
    ASSERT_EQ(lines.size(), 6u) << result.out;
    auto object = [&](std::size_t i, const char* httpd, const char* upnp, bool ok, int code,
                      const std::string& messages, int line, int status, const char* kind) {
        return "{\"address\":\"" + routers[i].address + "\",\"host\":null,\"httpd\":\"" + httpd +
               "\",\"upnp\":\"" + upnp + "\",\"ok\":" + (ok ? "true" : "false") +
               ",\"result\":" + std::to_string(code) + ",\"messages\":[" + messages +
               "],\"port\":" + std::to_string(routers[i].port) +
               ",\"line\":" + std::to_string(line) + ",\"status\":" + std::to_string(status) +
               ",\"class\":\"" + kind + "\"}";
    };
    EXPECT_EQ(lines[0], object(0, "off", "on", true, 0,
                               "\"'httpd service'コマンドを'off'に設定しました。\\r\\n'upnp "
                               "use'コマンドを'on'に設定しました。\"",
                               2, 0, "ok"));
    EXPECT_EQ(lines[1], object(1, "on", "on", false, 33075, "\"" + kAdminRejected + "\"", 3, 5,
                               "admin_rejected"));
    EXPECT_EQ(lines[4], "{\"address\":\"" + routers[0].address +
                            "\",\"host\":null,\"httpd\":\"on\",\"upnp\":\"on\",\"ok\":false,"
                            "\"result\":33055,\"messages\":[\"" +
                            kNoResponse +
                            "\"],\"port\":1,\"line\":6,\"status\":3,\"class\":\"no_connection\"}");
    const std::string summary =
        "{\"summary\":{\"routers\":5,\"ok\":1,\"failed\":4,\"not_started\":0,\"interrupted\":false,"
        "\"classes\":{\"ok\":1,\"input_refused\":0,\"no_connection\":1,\"login_rejected\":0,"
        "\"admin_rejected\":1,\"admin_busy\":1,\"setting_failed\":1,\"interrupted\":0,"
        "\"no_result\":0,\"not_started\":0},\"elapsed_ms\":";
    EXPECT_EQ(lines[5].substr(0, summary.size()), summary);
    EXPECT_EQ(lines[5].back(), '}');
}

// A wrong login password fails every router the same way, and still
// nothing but the dialog's message is printed.
TEST_F(BatchTest, WrongLoginPasswordFailsEachRouterWithItsMessage) {
    AddRouters(2);
    TempFile file(kHeader + Row(0, "on", "on") + Row(1, "on", "on"));
    const CliResult result = CliProcess::Run(Args(file.Path()), "wrong\n" + kAdmin + "\n");

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 8);
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{
                  Target(0) + " " + kLoginRejected, Target(1) + " " + kLoginRejected,
                  "2 routers: 0 OK, 2 failed", "  2 login password refused"}));
    EXPECT_EQ(routers[0].simulator->Saved(), kFactory);
}

#ifndef _WIN32
// The children are watched through /proc: Linux only.
// ---- how many at once, and what the children are given ------------------------

// Never more children than --jobs, and --jobs of them while there is work;
// no child has a password in its arguments or its environment.
TEST_F(BatchTest, RunsAtMostJobsChildrenWithoutPasswordsInTheirArguments) {
    Scenario slow = WithPasswords();
    slow.pacing.replyDelay = 30ms;
    AddRouters(6, slow);
    std::string inventory = kHeader;
    for (std::size_t i = 0; i < routers.size(); ++i) {
        inventory += Row(i, "off", "off");
    }
    TempFile file(inventory);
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
    std::string inventory = kHeader;
    for (std::size_t i = 0; i < routers.size(); ++i) {
        inventory += Row(i, "off", "off");
    }
    TempFile file(inventory);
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
#endif  // _WIN32

// ---- the inventory ---------------------------------------------------------------

struct InventoryCase {
    const char* name;
    std::string content;  // "@" is replaced by the router's address
    std::string err;      // the first problem reported
};
void PrintTo(const InventoryCase& c, std::ostream* os) {
    *os << c.name;
}

class InventoryTest : public BatchTest, public ::testing::WithParamInterface<InventoryCase> {};

// A bad line is reported with its number, and nothing runs: no password
// is asked (the child has no terminal, so asking would fail differently)
// and no router is contacted, not even the good rows.
TEST_P(InventoryTest, BadLinesAreReportedAndNothingRuns) {
    const InventoryCase& c = GetParam();
    AddRouter();
    auto withAddress = [this](std::string text) {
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
    const std::string first = "kestrel-cli: " + file.Path() + ", " + withAddress(c.err) + "\n";
    // After the note of the columns not read, if there are any.
    EXPECT_NE(result.err.find(first), std::string::npos) << result.err;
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
        InventoryCase{"OnlyAHeader", "address,httpd,upnp\n\n", "line 2: no routers are listed"},
        InventoryCase{"Empty", "",
                      "line 0: no header line naming the columns address, httpd "
                      "and upnp"}),
    [](const auto& p) { return std::string(p.param.name); });

// Comments, blank lines, CR LF line ends, quotes, spaces and columns in
// any order are all fine.
TEST_F(BatchTest, ReadsTheFormsACsvFileComesIn) {
    AddRouters(2);
    TempFile file(
        "# routers of the shop\r\n\r\n  upnp , \"address\",httpd\r\n"
        "off,\"" +
        routers[0].address + "\" , on\r\n   # the second\r\n on ," + routers[1].address + ",off");
    const CliResult result = CliProcess::Run(Args(file.Path()), kPasswords);

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(routers[0].simulator->Saved(), (RouterState{false, true, false}));
    EXPECT_EQ(routers[1].simulator->Saved(), (RouterState{false, false, true}));
}

// As a spreadsheet writes a file someone keeps: header names and values in
// any case, columns of their own, a comma at the end of every line. The
// columns not read are named once on standard error.
TEST_F(BatchTest, ReadsTheFormsASpreadsheetWrites) {
    AddRouters(2);
    TempFile file("Name,Address,HTTPD,UPnP,Site,\r\nshop 1," + routers[0].address +
                  ",ON,off,north,\r\nshop 2," + routers[1].address + ",Off,On,south,\r\n");
    const CliResult result = CliProcess::Run(Args(file.Path()), kPasswords);

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "kestrel-cli: " + file.Path() +
                              ", line 1: ignoring the columns \"Name\", \"Site\" (the columns read "
                              "are address, httpd, upnp and port)\n");
    EXPECT_EQ(routers[0].simulator->Saved(), (RouterState{false, true, false}));
    EXPECT_EQ(routers[1].simulator->Saved(), (RouterState{false, false, true}));
}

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
    EXPECT_EQ(single.err, kAddressRefused + "\n");

    TempFile file("address,httpd,upnp\n\"" + address + "\",on,on\n");
    const CliResult batch = CliProcess::Run({"--inventory", file.Path()});
    ASSERT_TRUE(batch.exited);
    EXPECT_EQ(batch.exitStatus, 2);
    EXPECT_NE(batch.err.find(file.Path() + ", line 2: address "), std::string::npos) << batch.err;
    EXPECT_EQ(batch.out, "");
}

INSTANTIATE_TEST_SUITE_P(Forms, AddressCheckTest,
                         ::testing::Values("192.168.1", "999.1.1.1", "::1", "0.0.0.0",
                                           "255.255.255.255", "224.0.0.1", "127.1", "0x7f.0.0.1",
                                           "1.2.3.4.5", "-1.2.3.4", "1. 2.3.4"),
                         [](const auto& p) {
                             std::string name;
                             for (const char c : std::string(p.param)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return "Address_" + name;
                         });

struct BatchCommandLineCase {
    const char* name;
    std::vector<std::string> args;  // "@" is replaced by an inventory file
    int exitStatus;
};
void PrintTo(const BatchCommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchCommandLineTest : public BatchTest,
                             public ::testing::WithParamInterface<BatchCommandLineCase> {};

TEST_P(BatchCommandLineTest, EndsBeforeAnyConnection) {
    const BatchCommandLineCase& c = GetParam();
    AddRouter();
    TempFile file(kHeader + Row(0, "on", "on"));
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        arg = arg == "@" ? file.Path() : arg == "#" ? routers[0].address : arg;
    }
    const CliResult result = CliProcess::Run(args, kPasswords);

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_NE(result.err, "");
    EXPECT_EQ(routers[0].simulator->ConnectionCount(), 0u);
}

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

#ifndef _WIN32
// Ctrl+C as a terminal sends it (a signal to the process group), and the
// pseudo-terminal of the progress line: POSIX only.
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
// them outlives the run.
TEST_F(InterruptTest, SecondCtrlCEndsTheRunningChildren) {
    StartSlowRun(400ms);
    ASSERT_TRUE(cli->SignalGroup(SIGINT));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(cli->SignalGroup(SIGINT));
    const CliResult result = cli->Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 130);
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{Target(0) + " ended while it ran (interrupted)",
                                        Target(1) + " ended while it ran (interrupted)",
                                        Target(2) + " not started (interrupted)",
                                        Target(3) + " not started (interrupted)",
                                        "4 routers: 0 OK, 2 failed, 2 not started (interrupted)",
                                        "  2 ended while it ran (interrupted)"}));
    for (const pid_t child : children) {
        EXPECT_TRUE(ProcessGone(child)) << child;
    }
    for (const Router& router : routers) {
        EXPECT_EQ(router.simulator->Saved(), kFactory);
    }
}

class TerminationTest : public InterruptTest, public ::testing::WithParamInterface<int> {};

// Ended from outside (kill, a closed terminal): the children are ended
// with it rather than left behind, the summary is still printed, and the
// exit status is the one a shell gives a program the signal ended (143 for
// SIGTERM, 129 for SIGHUP).
TEST_P(TerminationTest, EndsTheChildrenToo) {
    const int signal = GetParam();
    StartSlowRun(400ms);
    ASSERT_TRUE(::kill(cli->Pid(), signal) == 0);
    const CliResult result = cli->Wait();

    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 128 + signal);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 6u) << result.out;
    EXPECT_EQ(lines[4], "4 routers: 0 OK, 2 failed, 2 not started (interrupted)");
    EXPECT_EQ(lines[5], "  2 ended while it ran (interrupted)");
    for (const pid_t child : children) {
        EXPECT_TRUE(ProcessGone(child)) << child;
    }
    for (const Router& router : routers) {
        EXPECT_EQ(router.simulator->Saved(), kFactory);
    }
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
#endif  // _WIN32

}  // namespace
