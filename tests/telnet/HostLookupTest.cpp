// Host names are looked up beside the message loop. The process gets a
// network and mount namespace of its own, with a resolv.conf that names a
// loopback port where a "resolver" takes queries and never answers, so a
// lookup hangs as it does on a network whose DNS server is gone, or answers
// them late, as a slow DNS server does.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "MessagePump.h"
#include "PrivateNamespace.h"
#include "RecordingOwner.h"
#include "ResultCodes.h"
#include "ScriptedPeer.h"
#include "SpySocket.h"
#include "TestAddress.h"

namespace kestrel {

namespace {

// glibc's resolver gives up on a silent server after this many seconds.
constexpr int RESOLVER_TIMEOUT_S = 2;
constexpr const char* kUnanswered = "router.kestrel.invalid.";

// A resolver configuration of the process's own: nothing outside changes.
std::string IsolateResolver() {
    const std::string error = EnterPrivateNamespace();
    if (!error.empty()) {
        return error;
    }
    return MountFileOver("/etc/resolv.conf", "nameserver 127.0.0.53\noptions timeout:" +
                                                 std::to_string(RESOLVER_TIMEOUT_S) +
                                                 " attempts:1\n");
}

// The DNS answer to a query (RFC 1035): its question, and for a question
// of type A one address record for `address`.
std::string AnswerTo(const std::string& query, in_addr address) {
    std::size_t end = 12;  // the question's name, then its type and class
    while (end < query.size() && query[end] != 0) {
        end += 1 + static_cast<unsigned char>(query[end]);
    }
    end += 5;
    if (end > query.size()) {
        return "";
    }
    const bool typeA = query[end - 4] == 0 && query[end - 3] == 1;
    std::string answer = query.substr(0, end);
    answer[2] = static_cast<char>(0x80 | (query[2] & 0x01));  // a response; recursion desired
    answer[3] = static_cast<char>(0x80);                      // recursion available, no error
    const char counts[] = {0, 1, 0, static_cast<char>(typeA ? 1 : 0), 0, 0, 0, 0};
    answer.replace(4, sizeof counts, counts, sizeof counts);
    if (typeA) {
        const char record[] = {'\xC0', 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        answer.append(record, sizeof record);
        answer.append(reinterpret_cast<const char*>(&address.s_addr), 4);
    }
    return answer;
}

// Takes the resolver's queries and answers none, or, once told to, answers
// every query a while after it came.
class TestResolver {
public:
    TestResolver() {
        m_hSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(53);
        ::inet_aton("127.0.0.53", &local.sin_addr);
        m_bBound = ::bind(m_hSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~TestResolver() {
        m_bStopping = true;
        if (m_answering.joinable()) {
            m_answering.join();
        }
        ::close(m_hSocket);
    }
    bool Bound() const { return m_bBound; }
    int QueriesTaken() {
        char buffer[512];
        while (::recv(m_hSocket, buffer, sizeof buffer, 0) > 0) {
            ++m_nQueries;
        }
        return m_nQueries;
    }
    // From now on each query is answered with `address`, delayMs after it
    // came, on a thread of the resolver's own.
    void AnswerLate(int delayMs, const std::string& address) {
        in_addr found{};
        ::inet_aton(address.c_str(), &found);
        m_answering = std::thread([this, delayMs, found] { AnswerQueries(delayMs, found); });
    }
    bool Answered() const { return m_bAnswered; }

private:
    void AnswerQueries(int delayMs, in_addr address) {
        while (!m_bStopping) {
            pollfd readable{m_hSocket, POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0) {
                continue;
            }
            char query[512];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(m_hSocket, query, sizeof query, 0,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got <= 0) {
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            const std::string answer =
                AnswerTo(std::string(query, static_cast<std::size_t>(got)), address);
            ::sendto(m_hSocket, answer.data(), answer.size(), 0,
                     reinterpret_cast<const sockaddr*>(&from), fromLength);
            m_bAnswered = true;
        }
    }

    int m_hSocket = -1;
    bool m_bBound = false;
    int m_nQueries = 0;
    std::thread m_answering;
    std::atomic<bool> m_bStopping = false;
    std::atomic<bool> m_bAnswered = false;
};

// Counts its timer's ticks and the messages posted to it.
class LoopWitness : public CMessageTarget {
public:
    static constexpr UINT PING = WM_USER + 1;
    LoopWitness() { kestrel::SetTimer(GetSafeHwnd(), 1, 10); }
    ~LoopWitness() override { kestrel::KillTimer(GetSafeHwnd(), 1); }
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        if (message == WM_TIMER) {
            ++ticks;
            kestrel::PostMessage(GetSafeHwnd(), PING, 0, 0);
        } else if (message == PING) {
            ++pings;
        }
        return 0;
    }
    int ticks = 0;
    int pings = 0;
};

class HostLookupTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { s_isolation = IsolateResolver(); }

    void SetUp() override {
        if (!s_isolation.empty()) {
            GTEST_SKIP() << "no resolver of our own: " << s_isolation;
        }
        ASSERT_TRUE(resolver.Bound());
        owner.socket = socket;
    }
    void TearDown() override { DeleteSocket(); }

    void DeleteSocket() {
        delete socket;
        socket = nullptr;
        owner.socket = nullptr;
    }

    static std::string s_isolation;
    TestResolver resolver;
    RecordingOwner owner;
    SpySocket* socket = new SpySocket;
};

std::string HostLookupTest::s_isolation;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(HostLookupTest, LoopRunsOnWhileTheResolverIsSilentThenTheConnectFails) {
    LoopWitness witness;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(socket->Start(3, 0, kUnanswered, &owner), RC_OK);
    EXPECT_LT(SecondsSince(start), 0.5) << "Start does not wait for the lookup";
    EXPECT_EQ(socket->IsStarted(), 1);

    PumpFor(1000);
    EXPECT_GE(resolver.QueriesTaken(), 1) << "the lookup is under way";
    EXPECT_TRUE(owner.notices.empty());
    // Ticks every 10 ms; a blocked loop would have none.
    EXPECT_GE(witness.ticks, 20);
    EXPECT_GE(witness.pings, witness.ticks - 1);

    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }, 10000));
    PumpFor(200);
    ASSERT_EQ(owner.notices.size(), 1u);
    EXPECT_EQ(owner.notices[0].message, UM_SOCKET_FAILED);
    EXPECT_EQ(owner.notices[0].lParam, RC_SOCKET_ERROR);
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_HOST_NOT_FOUND});
}

// The connect limit covers the lookup; the lookup that ends later reaches
// nothing.
TEST_F(HostLookupTest, ConnectLimitCoversTheLookup) {
    socket->SetConnectTimeout(300);
    ASSERT_EQ(socket->Start(3, 0, kUnanswered, &owner), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }, 5000));
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_TIMED_OUT});
    PumpFor((RESOLVER_TIMEOUT_S + 1) * 1000);
    EXPECT_EQ(owner.notices.size(), 1u);
    EXPECT_EQ(socket->connectErrors.size(), 1u);
}

// One limit covers the connect's lookup and the connect itself: a name
// answered late leaves the connect only what remains of it, so a connect
// that then gets no answer (its SYNs are dropped) ends when the limit since
// the lookup began is over, not that long after the lookup's answer.
TEST_F(HostLookupTest, LateAnswerThenSilentConnectEndsWithinOneLimit) {
    constexpr int kLimitMs = 3000;
    constexpr int kLookupDelayMs = 1500;  // within the resolver's own timeout
    constexpr const char* kName = "router.kestrel.test.";
    // A listener whose queue is full answers no further SYN.
    const std::string address = TestLoopbackAddress();
    ScriptedPeer full(address, 23, 0);
    PeerSocket filler = PeerSocket::Connect(address, 23);
    ASSERT_TRUE(filler.IsOpen());
    resolver.AnswerLate(kLookupDelayMs, address);
    socket->SetConnectTimeout(kLimitMs);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(socket->Start(3, 0, kName, &owner), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }, 3 * kLimitMs));
    const double seconds = SecondsSince(start);
    EXPECT_TRUE(resolver.Answered());
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_TIMED_OUT});
    ASSERT_EQ(owner.notices.size(), 1u);
    EXPECT_EQ(owner.notices[0].message, UM_SOCKET_FAILED);
    EXPECT_GT(seconds, kLookupDelayMs / 1000.0) << "it ended after the lookup's answer";
    // Half the lookup's delay of margin.
    EXPECT_LT(seconds, (kLimitMs + kLookupDelayMs / 2) / 1000.0)
        << "the connect had a whole limit of its own after the lookup";
}

// Stopped, deleted, or started again elsewhere while the lookup runs: the
// lookup is abandoned and nothing it does later reaches anyone.
TEST_F(HostLookupTest, LookupStillRunningIsAbandonedSafely) {
    ASSERT_EQ(socket->Start(3, 0, kUnanswered, &owner), RC_OK);
    PumpFor(100);
    socket->Stop(3);
    EXPECT_FALSE(socket->IsOpen());

    RecordingOwner other;
    ScriptedPeer peer(TestLoopbackAddress());
    peer.Run([](ScriptedPeer& p) { p.Send("hello"); });
    SpySocket restarted;
    ASSERT_EQ(restarted.Start(3, 0, kUnanswered, &other), RC_OK);
    PumpFor(100);
    const std::string address = TestLoopbackAddress();
    ASSERT_EQ(restarted.Start(4, 1, address.c_str(), &other), RC_OK);
    other.socket = &restarted;

    SpySocket* deleted = new SpySocket;
    ASSERT_EQ(deleted->Start(3, 0, kUnanswered, &owner), RC_OK);
    PumpFor(100);
    delete deleted;

    // Every lookup has ended by now.
    PumpFor((RESOLVER_TIMEOUT_S + 1) * 1000);
    EXPECT_TRUE(owner.notices.empty());
    ASSERT_EQ(other.notices.size(), 1u) << "only the restarted connection's text";
    EXPECT_EQ(other.notices[0].text, "hello");
    EXPECT_EQ(restarted.connectErrors, std::vector<int>{SOCKERR_NONE});
}

}  // namespace

}  // namespace kestrel
