// The Telnet connection on POSIX sockets: what only Linux shows, the
// connect's failures as the network gives them, a stop that silences a
// read notification already queued, the acknowledgements the connection
// asks for after its reads, writes that wait for no acknowledgement, and a
// loop that sleeps while the connection has nothing to do.
#include <arpa/inet.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "CMessageLoop.h"
#include "MessagePump.h"
#include "ProcessCpuTime.h"
#include "ResultCodes.h"
#include "TelnetConnectionTest.h"

namespace kestrel {

int ResetCloseError() {
    return SOCKERR_RESET;
}

namespace {

// Makes every connect(2) of this process fail at once with `error`, as the
// network or a local firewall can.
bool FailEveryConnect(int error) {
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_connect, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xFFFF)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Starts a connection in a child process whose connects fail with `error`
// and says what happened: Start's result, then each notice and each
// connect notification's error.
std::string StartWithConnectFailing(int error, const std::string& address) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::ostringstream said;
        if (!FailEveryConnect(error)) {
            said << "no seccomp";
        } else {
            RecordingOwner owner;
            SpySocket socket;
            owner.socket = &socket;
            said << "start " << socket.Start(3, 0, address.c_str(), &owner);
            PumpFor(300);
            for (const Notice& n : owner.notices) {
                said << " notice " << n.message << "/" << n.wParam << "/" << n.lParam;
            }
            for (int e : socket.connectErrors) {
                said << " connect " << e;
            }
        }
        const std::string text = said.str();
        (void)!::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string heard;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        heard.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return heard;
}

struct ConnectErrorCase {
    const char* name;
    int error;
    std::string told;
};

void PrintTo(const ConnectErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectFailingAtOnce : public ::testing::TestWithParam<ConnectErrorCase> {};

// The network's answers are told as the connect's outcome, like a refusal,
// never as a wrong address; only an address that cannot be connected to at
// all fails Start.
TEST_P(ConnectFailingAtOnce, IsToldAsTheNetworkAnswered) {
    const ConnectErrorCase& c = GetParam();
    const std::string heard = StartWithConnectFailing(c.error, TestLoopbackAddress());
    if (heard == "no seccomp") {
        GTEST_SKIP() << "connect failures cannot be injected here";
    }
    EXPECT_EQ(heard, c.told);
}

std::string ToldLater(int socketError) {
    std::ostringstream said;
    said << "start " << RC_OK << " notice " << UM_SOCKET_FAILED << "/" << TN_FAILED << "/"
         << RC_SOCKET_ERROR << " connect " << socketError;
    return said.str();
}

std::string ToldAtOnce(int result) {
    return "start " + std::to_string(result);
}

INSTANTIATE_TEST_SUITE_P(
    Network, ConnectFailingAtOnce,
    ::testing::Values(
        ConnectErrorCase{"Refused", ECONNREFUSED, ToldLater(SOCKERR_REFUSED)},
        ConnectErrorCase{"NetworkUnreachable", ENETUNREACH, ToldLater(SOCKERR_NET_UNREACHABLE)},
        ConnectErrorCase{"HostUnreachable", EHOSTUNREACH, ToldLater(SOCKERR_HOST_UNREACHABLE)},
        ConnectErrorCase{"TimedOut", ETIMEDOUT, ToldLater(SOCKERR_TIMED_OUT)},
        ConnectErrorCase{"FirewallDenies", EACCES, ToldLater(SOCKERR_ACCESS)},
        ConnectErrorCase{"FirewallForbids", EPERM, ToldLater(SOCKERR_ACCESS)},
        ConnectErrorCase{"AddressNotAvailable", EADDRNOTAVAIL, ToldAtOnce(RC_BAD_ADDRESS)},
        ConnectErrorCase{"OutOfResources", ENOBUFS, ToldAtOnce(RC_CONNECT_FAILED)}),
    [](const auto& p) { return std::string(p.param.name); });

// The read notification waits on the loop's queue, where the test can see
// it before it is handled; on Winsock the report waits on the native queue
// first (win32/WinsockConnectionTest.cpp stops the connection there).
TEST_F(TelnetConnectionTest, StopActsOnlyWithItsTagAndSilencesEvenQueuedNotices) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send("late text");
        p.Close();
    });
    StartAndConnect();
    socket->Stop(4);
    EXPECT_EQ(socket->IsStarted(), 1);
    EXPECT_TRUE(socket->IsOpen());

    peer.Signal();
    ASSERT_TRUE(peer.WaitUntilFinished());
    MSG msg;
    ASSERT_TRUE(PumpUntil([&] { return kestrel::PeekMessage(&msg, false); }))
        << "the read notification is queued";

    socket->Stop(3);
    EXPECT_EQ(socket->IsStarted(), 0);
    EXPECT_EQ(socket->State(), TS_IDLE);
    EXPECT_EQ(socket->Tag(), 0);
    EXPECT_EQ(socket->Owner(), nullptr);
    EXPECT_EQ(socket->m_pOwnerWnd, nullptr);
    EXPECT_FALSE(socket->IsOpen());
    socket->Stop(3);  // not open: nothing happens
    PumpFor(200);
    EXPECT_TRUE(owner.notices.empty());
}

// A TCP option of the connection of this process to port 23 of the address
// (-1: no such connection). The socket is found among the process's
// descriptors by its peer; the scripted peer's end of the same connection
// has port 23 on its own side.
int TcpOptionOfConnectionTo(const std::string& address, int option) {
    in_addr wanted{};
    ::inet_aton(address.c_str(), &wanted);
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in peer{}, own{};
        socklen_t peerLength = sizeof peer, ownLength = sizeof own;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
            peer.sin_family != AF_INET || peer.sin_addr.s_addr != wanted.s_addr ||
            peer.sin_port != htons(23) || own.sin_port == htons(23)) {
            continue;
        }
        int value = -1;
        socklen_t length = sizeof value;
        return ::getsockopt(fd, IPPROTO_TCP, option, &value, &length) == 0 ? value : -1;
    }
    return -1;
}

// A console's server often writes an echo and its reply as two segments and
// holds the second until the first is acknowledged. Linux delays that
// acknowledgement once the connection looks interactive (each send of ours
// can make it so), so every read notification asks again for
// acknowledgements at once once it has read what had arrived.
TEST_F(TelnetConnectionTest, EveryReadLeavesTheConnectionAcknowledgingAtOnce) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.Send("Password:");
        p.Read(kOpening.size() + 4);
        p.Send("\r\nrouter> ");
        p.Read(4);
        p.Send("\r\nrouter> ");
        p.ReadToEnd();
    });
    std::vector<int> quickAfterRead;
    owner.onNotice = [&](const Notice& n) {
        if (n.message == UM_TELNET_NOTIFY && n.wParam == TN_DATA_READY) {
            quickAfterRead.push_back(TcpOptionOfConnectionTo(address, TCP_QUICKACK));
            if (quickAfterRead.size() < 3) {
                socket->SendText("pw\r\n", 4);
            }
        }
    };
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return quickAfterRead.size() == 3; }));
    // The first chunk's read is followed by the opening request, a send,
    // before its notice; the later chunks are answered by nothing.
    EXPECT_EQ(quickAfterRead[1], 1);
    EXPECT_EQ(quickAfterRead[2], 1);
    EXPECT_EQ(peer.Failure(), "");
}

// Each write of ours is a whole line or a whole answer, so none is held back
// until the one before it is acknowledged (Nagle's rule), as a line sent
// right after a negotiation answer would be.
TEST_F(TelnetConnectionTest, WritesAreNotHeldForTheAcknowledgementOfThePrevious) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.Send(Bytes({255, 251, 1}) + "Password:");
        p.ReadToEnd();
    });
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    EXPECT_EQ(TcpOptionOfConnectionTo(address, TCP_NODELAY), 1);
    EXPECT_EQ(peer.Failure(), "");
}

// Writability is watched only while a connect goes on: an idle connection
// and a failed one leave the loop asleep. CPU time, not elapsed time, is
// measured, so a slow machine does not make this fail.
TEST_F(TelnetConnectionTest, IdleAndFailedConnectionsDoNotMakeTheLoopSpin) {
    Listen([](ScriptedPeer& p) { p.ReadToEnd(); });
    StartAndConnect();
    RecordingOwner otherOwner;
    SpySocket refused;
    const std::string nowhere = TestLoopbackAddress(1);
    ASSERT_EQ(refused.Start(3, 0, nowhere.c_str(), &otherOwner), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return !otherOwner.notices.empty(); }));

    const double before = ProcessCpuSeconds();
    PumpFor(1000);
    EXPECT_LT(ProcessCpuSeconds() - before, 0.3);
}

}  // namespace

}  // namespace kestrel
