// kestrel-cli given host names, looked up through the C library as on any
// machine: the test process (and so every kestrel-cli it starts) gets a
// network and mount namespace of its own, with an /etc/hosts and a
// resolv.conf of the test's own, and a resolver on a loopback port that
// answers from a table (one name only after a while), says a name does not
// exist, or never answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "DialogTexts.h"
#include "PrivateNamespace.h"
#include "TempFile.h"
#include "TestAddress.h"
#include "TextLines.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using routersim::RouterState;
using routersim::Scenario;
using namespace dialog_texts;

const std::string kPasswords = "demo-login\ndemo-admin\n";
constexpr const char* kResolverAddress = "127.0.0.53";

// Names and what answers them.
constexpr const char* kHostsName = "router.kestrel.test";    // /etc/hosts
constexpr const char* kDnsName = "dns-router.kestrel.test";  // the resolver's table
constexpr const char* kZeroName = "zero.kestrel.test";       // /etc/hosts: 0.0.0.0
constexpr const char* kIpv6Name = "v6.kestrel.test";         // /etc/hosts: only 2001:db8::1
constexpr const char* kUnknownName = "nosuch.kestrel.test";  // the resolver: no such name
constexpr const char* kSilentName = "silent.kestrel.test";   // the resolver never answers
constexpr const char* kLateName = "late.kestrel.test";       // the resolver's table, late
constexpr const char* kTwoName = "two.kestrel.test";         // /etc/hosts: two addresses

// How long after its query the resolver answers kLateName.
constexpr auto kLateAnswer = 4s;
// The one limit for a name's lookup and its connect.
constexpr auto kConnectLimit = 20s;

// glibc gives up on a silent server only after this; the tool's own limit
// (20 s) comes first.
constexpr int kResolverTimeoutS = 30;

std::string IsolateNames(const std::string& routerAddress) {
    std::string error = EnterPrivateNamespace();
    if (!error.empty()) {
        return error;
    }
    error = MountFileOver(
        "/etc/hosts", "127.0.0.1 localhost\n" + routerAddress + " " + kHostsName + "\n0.0.0.0 " +
                          kZeroName + "\n2001:db8::1 " + kIpv6Name + "\n" + TestLoopbackAddress(2) +
                          " " + kTwoName + "\n" + TestLoopbackAddress(3) + " " + kTwoName + "\n");
    if (error.empty()) {
        error = MountFileOver("/etc/resolv.conf",
                              std::string("nameserver ") + kResolverAddress + "\noptions timeout:" +
                                  std::to_string(kResolverTimeoutS) + " attempts:1\n");
    }
    return error;
}

// A DNS server on 127.0.0.53:53 for A queries: a name of its table gets
// its address (kLateName only kLateAnswer after its query, as a slow server
// answers), kSilentName no answer at all, every other name "no such name".
// It counts the queries it took.
class TestResolver {
public:
    explicit TestResolver(std::map<std::string, std::string> table) : m_table(std::move(table)) {
        m_hSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(53);
        ::inet_aton(kResolverAddress, &local.sin_addr);
        m_bBound = ::bind(m_hSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        if (m_bBound) {
            m_thread = std::thread([this] { Serve(); });
        }
    }
    ~TestResolver() {
        m_bStop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_hSocket);
    }
    bool Bound() const { return m_bBound; }
    int QueriesFor(const std::string& name) const {
        int count = 0;
        for (const std::string& asked : Asked()) {
            count += asked == name ? 1 : 0;
        }
        return count;
    }

private:
    std::vector<std::string> Asked() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }

    using Clock = std::chrono::steady_clock;

    // A reply and how long after its query it goes out.
    struct Reply {
        std::string bytes;  // empty for none
        Clock::duration after{};
    };
    struct Pending {
        Clock::time_point due;
        std::string bytes;
        sockaddr_in to;
    };

    void Serve() {
        std::vector<Pending> pending;
        while (!m_bStop) {
            SendDue(pending);
            pollfd watched{m_hSocket, POLLIN, 0};
            if (::poll(&watched, 1, 10) <= 0) {
                continue;
            }
            unsigned char query[512];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(m_hSocket, query, sizeof query, 0,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 12) {
                continue;
            }
            Reply reply = Answer(query, static_cast<std::size_t>(got));
            if (!reply.bytes.empty()) {
                pending.push_back({Clock::now() + reply.after, std::move(reply.bytes), from});
            }
        }
    }

    void SendDue(std::vector<Pending>& pending) const {
        const Clock::time_point now = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            ::sendto(m_hSocket, it->bytes.data(), it->bytes.size(), 0,
                     reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
            it = pending.erase(it);
        }
    }

    // The reply to one query.
    Reply Answer(const unsigned char* query, std::size_t length) {
        std::size_t at = 12;
        std::string name;
        while (at < length && query[at] != 0) {
            const std::size_t label = query[at];
            if (at + 1 + label > length) {
                return {};
            }
            name += (name.empty() ? "" : ".") +
                    std::string(reinterpret_cast<const char*>(query + at + 1), label);
            at += 1 + label;
        }
        const std::size_t questionEnd = at + 5;  // the root label, type and class
        if (questionEnd > length) {
            return {};
        }
        const unsigned type = (query[at + 1] << 8) | query[at + 2];
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_asked.push_back(name);
        }
        if (name == kSilentName) {
            return {};
        }
        const auto found = m_table.find(name);
        in_addr address{};
        const bool answer = found != m_table.end() && type == 1 &&
                            ::inet_aton(found->second.c_str(), &address) != 0;
        std::string reply(reinterpret_cast<const char*>(query), questionEnd);
        reply[2] = static_cast<char>(0x81);  // a reply, recursion wanted
        reply[3] =
            static_cast<char>(found == m_table.end() ? 0x83 : 0x80);  // no such name, or fine
        reply[4] = 0;
        reply[5] = 1;  // one question
        reply[6] = 0;
        reply[7] = answer ? 1 : 0;
        std::memset(&reply[8], 0, 4);
        if (answer) {
            const unsigned char record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
            reply.append(reinterpret_cast<const char*>(record), sizeof record);
            reply.append(reinterpret_cast<const char*>(&address.s_addr), 4);
        }
        return {reply, name == kLateName ? Clock::duration(kLateAnswer) : Clock::duration()};
    }

    std::map<std::string, std::string> m_table;
    int m_hSocket = -1;
    bool m_bBound = false;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

std::string SuccessLines(const char* httpd, const char* upnp) {
    return std::string("'httpd service'コマンドを'") + httpd +
           "'に設定しました。\n'upnp use'コマンドを'" + upnp + "'に設定しました。\n";
}

// One router on this process's loopback address, known by both names.
class HostNameTest : public ::testing::Test {
public:
    // Once per process for all the suites of this file: a second bind mount
    // over /etc/hosts would fail, as the file under it has been unlinked.
    static void SetUpTestSuite() {
        static const std::string isolation = IsolateNames(TestLoopbackAddress());
        s_isolation = isolation;
    }

protected:
    void SetUp() override {
        if (!s_isolation.empty()) {
            GTEST_SKIP() << "no names of our own: " << s_isolation;
        }
        ASSERT_TRUE(resolver.Bound());
        ASSERT_TRUE(router.Start(address)) << router.StartError();
    }
    static std::vector<std::string> Args(const std::string& target, std::vector<std::string> more) {
        std::vector<std::string> args = {"--address", target, "--httpd",         "on",
                                         "--upnp",    "off",  "--password-file", "-"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    static std::string s_isolation;
    const std::string address = TestLoopbackAddress();
    // kLateName is a router that never answers (LateNameTest).
    TestResolver resolver{{{kDnsName, TestLoopbackAddress()}, {kLateName, TestLoopbackAddress(1)}}};
    routersim::Simulator router{[] {
        Scenario scenario;
        scenario.loginPassword = "demo-login";
        scenario.adminPassword = "demo-admin";
        return scenario;
    }()};
};

std::string HostNameTest::s_isolation;

// ---- a single run ------------------------------------------------------------

struct NameCase {
    const char* name;
    std::string target;
    int exitStatus;
    bool reachesRouter;
    // Standard error; "@" stands for the router's address.
    std::string err;
    // --json's first members; "@" as above.
    std::string json;
};
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

std::string WithAddress(std::string text, const std::string& address) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, address);
        at += address.size();
    }
    return text;
}

class SingleNameTest : public HostNameTest, public ::testing::WithParamInterface<NameCase> {};

// A name is looked up first and the dialog runs with the address found, so
// its check and the connect see four numbers; a name nobody knows is told
// as the dialog tells an unreachable router.
TEST_P(SingleNameTest, LooksTheNameUpAndRunsTheDialogWithTheAddress) {
    const NameCase& c = GetParam();
    const std::string target = WithAddress(c.target, address);
    const CliResult text = CliProcess::Run(Args(target, {}), kPasswords);
    const CliResult json = CliProcess::Run(Args(target, {"--json"}), kPasswords);

    ASSERT_TRUE(text.exited) << text.err;
    EXPECT_EQ(text.exitStatus, c.exitStatus);
    EXPECT_EQ(text.err, WithAddress(c.err, address));
    EXPECT_EQ(text.out, "");
    ASSERT_TRUE(json.exited) << json.err;
    EXPECT_EQ(json.exitStatus, c.exitStatus);
    const std::string start = WithAddress(c.json, address);
    EXPECT_EQ(json.out.substr(0, start.size()), start) << json.out;
    if (c.reachesRouter) {
        ASSERT_TRUE(router.WaitForFinishedConnections(2, 10s));
        EXPECT_EQ(router.Saved(), (RouterState{false, true, false}));
    } else {
        EXPECT_EQ(router.ConnectionCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SingleNameTest,
    ::testing::Values(
        NameCase{"FromTheHostsFile", kHostsName, 0, true,
                 std::string("kestrel-cli: ") + kHostsName + " is @\n" + SuccessLines("on", "off"),
                 std::string("{\"address\":\"@\",\"host\":\"") + kHostsName +
                     "\",\"httpd\":\"on\",\"upnp\":\"off\",\"ok\":true,\"result\":0,"},
        NameCase{"FromTheResolver", kDnsName, 0, true,
                 std::string("kestrel-cli: ") + kDnsName + " is @\n" + SuccessLines("on", "off"),
                 std::string("{\"address\":\"@\",\"host\":\"") + kDnsName + "\","},
        NameCase{"UnknownToTheResolver", kUnknownName, 3, false, kNoResponse + "\n",
                 std::string("{\"address\":null,\"host\":\"") + kUnknownName +
                     "\",\"httpd\":\"on\",\"upnp\":\"off\",\"ok\":false,\"result\":33055,"
                     "\"outcome\":\"no-response\",\"messages\":[\"" +
                     kNoResponse +
                     "\"],\"reached\":\"not-connected\",\"commands\":["
                     "{\"command\":\"console info off\",\"result\":\"not-sent\"},"
                     "{\"command\":\"httpd service on\",\"result\":\"not-sent\"},"
                     "{\"command\":\"upnp use off\",\"result\":\"not-sent\"},"
                     "{\"command\":\"save\",\"result\":\"not-sent\"}],"
                     "\"saved\":false,\"unsaved_changes\":false}\n"},
        // Said so, as the router cannot be reached over IPv4 at all.
        NameCase{"OnlyIpv6Addresses", kIpv6Name, 3, false,
                 std::string("kestrel-cli: ") + kIpv6Name +
                     " has only IPv6 addresses; routers are reached over IPv4\n" + kNoResponse +
                     "\n",
                 std::string("{\"address\":null,\"host\":\"") + kIpv6Name + "\","},
        // The dialog's own check judges the address found.
        NameCase{
            "FoundAddressTheDialogRefuses", kZeroName, 2, false,
            std::string("kestrel-cli: ") + kZeroName + " is 0.0.0.0\n" + kAddressRefused + "\n",
            std::string("{\"address\":\"0.0.0.0\",\"host\":\"") + kZeroName + "\","},
        // Four numbers are never looked up.
        NameCase{"FourNumbersAsWritten", "@", 0, true, SuccessLines("on", "off"),
                 "{\"address\":\"@\",\"host\":null,"}),
    [](const auto& p) { return std::string(p.param.name); });

// A resolver that never answers is given up at the connect's limit of 20 s;
// nothing is sent anywhere.
TEST_F(HostNameTest, SilentResolverIsGivenUpAtTheConnectLimit) {
    const CliResult result = CliProcess::Run(Args(kSilentName, {}), kPasswords);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.err, kNoResponse + "\n");
    EXPECT_GE(resolver.QueriesFor(kSilentName), 1);
    EXPECT_EQ(router.ConnectionCount(), 0u);
}

// While the lookup waits, a signal ends the program as it would at any
// other time: the lookup blocks none.
TEST_F(HostNameTest, SignalEndsTheProgramDuringTheLookup) {
    CliProcess cli(Args(kSilentName, {}), false);
    ASSERT_TRUE(cli.Start(kPasswords));
    for (int i = 0; i < 500 && resolver.QueriesFor(kSilentName) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(resolver.QueriesFor(kSilentName), 1);
    ASSERT_EQ(::kill(cli.Pid(), SIGTERM), 0);
    const CliResult result = cli.Wait();
    // Ended at once, with what it got to (nothing reached a router) and the
    // status a shell gives a program SIGTERM ended.
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
    EXPECT_EQ(result.err,
              "kestrel-cli: ended by a signal\nkestrel-cli: reached: not connected\n"
              "kestrel-cli: console info off: not sent\n"
              "kestrel-cli: httpd service on: not sent\n"
              "kestrel-cli: upnp use off: not sent\n"
              "kestrel-cli: save: not sent\n"
              "kestrel-cli: nothing changed on the router\n");
}

// ---- one limit for the name and the connect ---------------------------------

// A router on `address` that never answers a connect: its listener's queue
// is full (one connection waits there, never accepted), so the system drops
// every further SYN, and the connecting side goes on sending them for about
// two minutes before it gives up.
class FullQueueListener {
public:
    explicit FullQueueListener(const std::string& address) {
        sockaddr_in router{};
        router.sin_family = AF_INET;
        router.sin_port = htons(23);
        ::inet_pton(AF_INET, address.c_str(), &router.sin_addr);
        const auto* to = reinterpret_cast<const sockaddr*>(&router);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_waiting = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_bReady = ::bind(m_listener, to, sizeof router) == 0 && ::listen(m_listener, 0) == 0 &&
                   ::connect(m_waiting, to, sizeof router) == 0;
    }
    ~FullQueueListener() {
        ::close(m_waiting);
        ::close(m_listener);
    }
    FullQueueListener(const FullQueueListener&) = delete;
    FullQueueListener& operator=(const FullQueueListener&) = delete;
    bool Ready() const { return m_bReady; }

private:
    int m_listener = -1;
    int m_waiting = -1;
    bool m_bReady = false;
};

struct LateNameCase {
    const char* name;
    bool inventory;  // the name is an inventory's row
};
void PrintTo(const LateNameCase& c, std::ostream* os) {
    *os << c.name;
}

class LateNameTest : public HostNameTest, public ::testing::WithParamInterface<LateNameCase> {};

// The lookup and the connect share one limit of 20 s. A name answered 4 s
// late whose router then drops every SYN ends as an unanswered router when
// those 20 s are up, not 20 s after the answer. An inventory's row is looked
// up by its own run, and shares the limit the same way.
TEST_P(LateNameTest, LookupAndSilentConnectEndWithinOneLimit) {
    const std::string silent = TestLoopbackAddress(1);
    FullQueueListener unanswering(silent);
    ASSERT_TRUE(unanswering.Ready()) << std::strerror(errno);
    TempFile inventory(std::string("address,httpd,upnp\n") + kLateName + ",on,off\n");
    const std::vector<std::string> args =
        GetParam().inventory
            ? std::vector<std::string>{"--inventory", inventory.Path(), "--password-file", "-"}
            : Args(kLateName, {});

    const auto start = std::chrono::steady_clock::now();
    const CliResult result = CliProcess::Run(args, kPasswords);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(resolver.QueriesFor(kLateName), 1);
    if (GetParam().inventory) {
        EXPECT_EQ(result.exitStatus, 8);
        ASSERT_FALSE(Lines(result.out).empty()) << result.out;
        EXPECT_EQ(Lines(result.out)[0], std::string(kLateName) + " (" + silent + ") " +
                                            kNoResponse + " [reached connecting; nothing sent]");
    } else {
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_EQ(result.err, std::string("kestrel-cli: ") + kLateName + " is " + silent + "\n" +
                                  kNoResponse + "\n");
    }
    // Generous margins: a second below the limit, half the lookup's delay above.
    const auto limit = std::chrono::duration<double>(kConnectLimit).count();
    const auto delay = std::chrono::duration<double>(kLateAnswer).count();
    EXPECT_GT(seconds, limit - 1) << "the connect was not given what the lookup left";
    EXPECT_LT(seconds, limit + delay / 2)
        << "the connect had a whole limit of its own after the lookup";
}

INSTANTIATE_TEST_SUITE_P(OneLimit, LateNameTest,
                         ::testing::Values(LateNameCase{"SingleRun", false},
                                           LateNameCase{"InventoryRow", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- a name with several addresses ------------------------------------------

// What listens on the first of kTwoName's two addresses.
enum class FirstAddress {
    Refuses,        // nothing: the connect is refused at once
    DropsSyns,      // a full listener's queue: the connect is never answered
    WrongPassword,  // a router that refuses the login password
    SaysNothing,    // a router that takes the connection and never says a word
};

struct SeveralCase {
    const char* name;
    FirstAddress first;
    bool secondIsARouter;  // false: nothing listens on the second either
    int exitStatus;
    bool secondTried;
    // Standard error after the lines naming the addresses tried.
    std::string errAfter;
};
void PrintTo(const SeveralCase& c, std::ostream* os) {
    *os << c.name;
}

class SeveralAddressTest : public HostNameTest, public ::testing::WithParamInterface<SeveralCase> {
protected:
    static Scenario Router(const char* loginPassword, bool silent = false) {
        Scenario scenario;
        scenario.loginPassword = loginPassword;
        scenario.adminPassword = "demo-admin";
        scenario.silentAfterConnect = silent;
        return scenario;
    }
    const std::string first = TestLoopbackAddress(2);
    const std::string second = TestLoopbackAddress(3);
    routersim::Simulator firstRouter{
        Router("another-login", GetParam().first == FirstAddress::SaysNothing)};
    routersim::Simulator secondRouter{Router("demo-login")};
};

// A name's addresses are tried in turn while a connect fails before
// anything reached a router, within the one limit of 20 s, each address
// getting an equal share of what is left; the run then ends as it would at
// that address alone, and --json names it. A router that took the
// connection ends the run there, so the passwords reach no second one.
TEST_P(SeveralAddressTest, TriesTheNextAddressOnlyWhenTheConnectFailed) {
    const SeveralCase& c = GetParam();
    std::unique_ptr<FullQueueListener> unanswering;
    if (c.first == FirstAddress::DropsSyns) {
        unanswering = std::make_unique<FullQueueListener>(first);
        ASSERT_TRUE(unanswering->Ready()) << std::strerror(errno);
    }
    const bool firstIsARouter =
        c.first == FirstAddress::WrongPassword || c.first == FirstAddress::SaysNothing;
    if (firstIsARouter) {
        ASSERT_TRUE(firstRouter.Start(first)) << firstRouter.StartError();
    }
    if (c.secondIsARouter) {
        ASSERT_TRUE(secondRouter.Start(second)) << secondRouter.StartError();
    }

    const auto start = std::chrono::steady_clock::now();
    const CliResult result = CliProcess::Run(Args(kTwoName, {"--json"}), kPasswords);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    const std::string named = std::string("kestrel-cli: ") + kTwoName + " is ";
    const std::string tried = c.secondTried
                                  ? named + first + "\nkestrel-cli: " + first +
                                        " took no connection; trying the next address of " +
                                        kTwoName + "\n" + named + second + "\n"
                                  : named + first + "\n";
    EXPECT_EQ(result.err.substr(0, tried.size() + c.errAfter.size()), tried + c.errAfter);
    const std::string json =
        "{\"address\":\"" + (c.secondTried ? second : first) + "\",\"host\":\"" + kTwoName + "\",";
    EXPECT_EQ(result.out.substr(0, json.size()), json) << result.out;
    if (c.secondTried && c.secondIsARouter) {
        ASSERT_TRUE(secondRouter.WaitForFinishedConnections(1, 10s));
        EXPECT_EQ(secondRouter.Saved(), (RouterState{false, true, false}));
        EXPECT_EQ(secondRouter.ConnectionCount(), 1u);
    } else {
        EXPECT_EQ(secondRouter.ConnectionCount(), 0u);
    }
    if (firstIsARouter) {
        EXPECT_EQ(firstRouter.ConnectionCount(), 1u);
    }
    if (c.first == FirstAddress::DropsSyns) {
        // The first address had its half of the limit, not all of it.
        const auto limit = std::chrono::duration<double>(kConnectLimit).count();
        EXPECT_GT(seconds, limit / 2 - 1);
        EXPECT_LT(seconds, limit);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TwoAddresses, SeveralAddressTest,
    ::testing::Values(SeveralCase{"FirstRefusesSecondSaves", FirstAddress::Refuses, true, 0, true,
                                  SuccessLines("on", "off")},
                      SeveralCase{"FirstNeverAnswersSecondSaves", FirstAddress::DropsSyns, true, 0,
                                  true, SuccessLines("on", "off")},
                      // Told as a router that does not answer, as with one address.
                      SeveralCase{"BothRefuse", FirstAddress::Refuses, false, 3, true,
                                  kNoResponse + "\n"},
                      SeveralCase{"FirstRefusesTheLogin", FirstAddress::WrongPassword, true, 4,
                                  false, kLoginRejected + "\n"},
                      // The connect succeeded: the wait for the console's
                      // first text is the run's, as with one address.
                      SeveralCase{"FirstSaysNothing", FirstAddress::SaysNothing, true, 3, false,
                                  kNoResponse + "\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- an inventory --------------------------------------------------------------

// Each row's name is looked up by its own run; the results name it and the
// address found, and --json gives both.
TEST_F(HostNameTest, InventoryRowsByName) {
    TempFile file(std::string("address,httpd,upnp\n") + kHostsName + ",on,off\n" + kUnknownName +
                  ",on,off\n");
    const CliResult text =
        CliProcess::Run({"--inventory", file.Path(), "--password-file", "-"}, kPasswords);
    ASSERT_TRUE(text.exited) << text.err;
    EXPECT_EQ(text.exitStatus, 8);
    EXPECT_EQ(Lines(text.out),
              (std::vector<std::string>{std::string(kHostsName) + " (" + address + ") OK",
                                        std::string(kUnknownName) + " " + kNoResponse +
                                            " [reached not connected; nothing sent]",
                                        "2 routers: 1 OK, 1 failed",
                                        "  1 no response, communication error or connection "
                                        "failure"}));
    EXPECT_EQ(router.Saved(), (RouterState{false, true, false}));

    const CliResult json =
        CliProcess::Run({"--inventory", file.Path(), "--password-file", "-", "--json"}, kPasswords);
    const std::vector<std::string> lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 3u) << json.out;
    const std::string found = "{\"address\":\"" + address + "\",\"host\":\"" + kHostsName + "\",";
    EXPECT_EQ(lines[0].substr(0, found.size()), found);
    const std::string unknown = std::string("{\"address\":null,\"host\":\"") + kUnknownName + "\",";
    EXPECT_EQ(lines[1].substr(0, unknown.size()), unknown);
    EXPECT_NE(lines[1].find("\"class\":\"no_connection\""), std::string::npos) << lines[1];
}

// A row's run tries the name's addresses as a single run does, and its
// result names the address that answered.
TEST_F(HostNameTest, InventoryRowTriesTheNextAddress) {
    const std::string second = TestLoopbackAddress(3);
    routersim::Simulator secondRouter{Scenario{}};
    ASSERT_TRUE(secondRouter.Start(second)) << secondRouter.StartError();
    TempFile file(std::string("address,httpd,upnp\n") + kTwoName + ",on,off\n");
    const CliResult result =
        CliProcess::Run({"--inventory", file.Path(), "--password-file", "-"}, kPasswords);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0);
    ASSERT_FALSE(Lines(result.out).empty()) << result.out;
    EXPECT_EQ(Lines(result.out)[0], std::string(kTwoName) + " (" + second + ") OK");
    EXPECT_EQ(secondRouter.Saved(), (RouterState{false, true, false}));
}

}  // namespace

}  // namespace kestrel
