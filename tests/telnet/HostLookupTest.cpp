// Host names are looked up beside the message loop. The process gets a
// network and mount namespace of its own, with a resolv.conf that names a
// loopback port where a "resolver" takes queries and never answers, so a
// lookup hangs as it does on a network whose DNS server is gone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "LoopbackInterface.h"
#include "MessagePump.h"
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
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return std::string("cannot make a mount and network namespace: ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    if (!BringLoopbackUp()) {
        return "cannot bring lo up";
    }
    char path[] = "/tmp/kestrel-resolv-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        return "cannot write a resolv.conf";
    }
    const std::string conf =
        "nameserver 127.0.0.53\noptions timeout:" + std::to_string(RESOLVER_TIMEOUT_S) +
        " attempts:1\n";
    const bool written = ::write(fd, conf.data(), conf.size()) == static_cast<ssize_t>(conf.size());
    ::close(fd);
    const bool mounted =
        written && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(path);  // the bind mount keeps the file itself
    return mounted ? "" : std::string("cannot bind-mount resolv.conf: ") + std::strerror(errno);
}

// Takes the resolver's queries and answers none.
class SilentResolver {
public:
    SilentResolver() {
        m_hSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(53);
        ::inet_aton("127.0.0.53", &local.sin_addr);
        m_bBound = ::bind(m_hSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~SilentResolver() { ::close(m_hSocket); }
    bool Bound() const { return m_bBound; }
    int QueriesTaken() {
        char buffer[512];
        while (::recv(m_hSocket, buffer, sizeof buffer, 0) > 0) {
            ++m_nQueries;
        }
        return m_nQueries;
    }

private:
    int m_hSocket = -1;
    bool m_bBound = false;
    int m_nQueries = 0;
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
    SilentResolver resolver;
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
    EXPECT_EQ(socket->m_bOpen, 1);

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
