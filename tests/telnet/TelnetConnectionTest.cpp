// The Telnet connection over real TCP on loopback, against a scripted peer
// that plays the router: what goes over the wire, what the owner is told,
// and that the owner may delete the connection inside any notice.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <sstream>

#include <memory>
#include <string>
#include <vector>

#include "AddressCases.h"
#include "Bytes.h"
#include "CMessageLoop.h"
#include "MessagePump.h"
#include "RecordingOwner.h"
#include "ResultCodes.h"
#include "ScriptedPeer.h"
#include "SpySocket.h"
#include "TestAddress.h"

namespace {

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;
constexpr int ECHO = 1, SGA = 3, TTYPE = 24;

// The three bytes expected as the connection's first send once the peer has sent something. A
// script that reads 6 bytes therefore takes this request and one three-byte answer.
const std::string kOpening = Bytes({IAC, DO, SGA});

// Holds one connection, its recording owner and the peers it talks to. Peers run on their own
// threads, while the connection makes progress when the test pumps the message loop, so a test
// that needs an answer from the connection has to pump rather than just wait.
class TelnetConnectionTest : public ::testing::Test {
public:
    void SetUp() override { owner.socket = socket; }
    // The connection goes first, while the owner it notifies and the peers it may still be
    // connected to exist.
    void TearDown() override {
        DeleteSocket();
        if (m_hFiller >= 0) {
            ::close(m_hFiller);
        }
    }

    // Clears both pointers, so the owner stops reading text from a deleted object and tests can
    // wait for socket == nullptr. A second call, such as TearDown after a hook has deleted the
    // connection, deletes a null pointer and does nothing.
    void DeleteSocket() {
        delete socket;
        socket = nullptr;
        owner.socket = nullptr;
    }

    // Different values of n give a test separate addresses, so two peers can both use port 23. The
    // peers are held by pointer, so the returned reference stays valid when a later call makes the
    // vector grow.
    ScriptedPeer& Listen(ScriptedPeer::Script script, int n = 0) {
        peers.push_back(std::make_unique<ScriptedPeer>(TestLoopbackAddress(n)));
        peers.back()->Run(std::move(script));
        return *peers.back();
    }

    // Uses tag 3, the one a later Stop(3) has to match, and 0 for "no restart".
    int Start() { return socket->Start(3, 0, address.c_str(), &owner); }

    void StartAndConnect() {
        ASSERT_EQ(Start(), RC_OK);
        // Start only begins the connect; its outcome comes through the loop. SpySocket stores the
        // error before the base class handles it, so an entry appears for a failed connect too,
        // and the next line tells the two apart.
        ASSERT_TRUE(PumpUntil([&] { return !socket->connectErrors.empty(); }));
        ASSERT_EQ(socket->connectErrors[0], SOCKERR_NONE);
    }

    // A listener whose queue is full answers no further SYN: a connect to it
    // neither completes nor fails until it times out.
    void FillListenQueue() {
        // Backlog 0 still leaves room for one finished connection on Linux. Run is not called on
        // this peer, so nothing accepts that connection and takes it out of the queue.
        peers.push_back(std::make_unique<ScriptedPeer>(address, 23, 0));
        m_hFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(23);
        ::inet_aton(address.c_str(), &peer.sin_addr);
        // The kernel completes this handshake without an accept, so the blocking connect returns.
        // The descriptor stays open until TearDown.
        ASSERT_EQ(::connect(m_hFiller, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
    }

    const std::string address = TestLoopbackAddress(0);
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    RecordingOwner owner;
    // A plain pointer, because tests delete the connection in the middle of a notice.
    SpySocket* socket = new SpySocket;

private:
    int m_hFiller = -1;
};

bool Is(const Notice& n, UINT message, WPARAM wParam, LPARAM lParam) {
    return n.message == message && n.wParam == wParam && n.lParam == lParam;
}

// 8-bit console text as the router prints it: Shift_JIS with CR LF.
std::string ShiftJisLines(std::size_t length) {
    // Sixteen bytes, none of them 255, so the decoder has no command to find. 0xFC has the value
    // of WONT but is plain text here, since no IAC comes before it.
    const std::string line = Bytes({0x83, 0x8D, 0x83, 0x4F, 0x83, 0x43, 0x83, 0x93, 0x82, 0xA0,
                                    0xE3, 0x81, 0xFC, 0x40, '\r', '\n'});
    std::string text;
    while (text.size() < length) {
        text += line;
    }
    // Cuts to the exact length, even inside a character or a line: 100 bytes are six whole lines
    // (96 bytes) and 4 bytes of a seventh.
    text.resize(length);
    return text;
}

TEST_F(TelnetConnectionTest, OpeningRequestGoesFirstAndEachChunksAnswersInOneSend) {
    const std::string chunk = Bytes({IAC, WILL, ECHO, IAC, WILL, SGA}) + "Password:";
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.Send(chunk);
        // The opening request is 3 bytes and the answer to WILL ECHO is 3 more. WILL SGA in this
        // chunk brings no answer, because the opening request has already asked for it.
        p.Read(6);
        // Holds the second chunk back until the test has checked the first, so the two cannot be
        // merged into one read.
        p.WaitForSignal();
        p.Send(chunk);
        p.Read(6);
    });
    StartAndConnect();

    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    EXPECT_EQ(socket->sends, (std::vector<std::string>{kOpening, Bytes({IAC, DO, ECHO})}))
        << "SUPPRESS GO AHEAD is not answered in the first chunk";
    EXPECT_EQ(owner.notices[0].text, "Password:");
    EXPECT_EQ(socket->m_nState, TS_RUNNING);

    peer.Signal();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 2; }));
    ASSERT_TRUE(peer.WaitUntilFinished());
    EXPECT_EQ(peer.Failure(), "");
    // The second chunk's two answers, 6 bytes, went out together: opening, first answer, then this
    // pair make three sends.
    EXPECT_EQ(socket->sends.size(), 3u);
    EXPECT_EQ(peer.Received(),
              kOpening + Bytes({IAC, DO, ECHO}) + Bytes({IAC, DO, ECHO, IAC, DO, SGA}));
    EXPECT_EQ(owner.notices.size(), 2u);
}

TEST_F(TelnetConnectionTest, ChunkOfOnlyRequestsIsAnsweredWithoutADataNotice) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.Send(Bytes({IAC, DO, TTYPE, IAC, WILL, ECHO, IAC, DONT, 40}));
        // Three bytes of opening request and three answers of 3 bytes each.
        p.Read(12);
    });
    StartAndConnect();
    // Pumps while waiting, because the connection reads and answers from the loop and the script
    // cannot finish before the answers arrive.
    ASSERT_TRUE(PumpUntil([&] { return peer.Finished(); }));
    EXPECT_EQ(peer.Failure(), "");
    EXPECT_EQ(peer.Received(), kOpening + Bytes({IAC, WONT, TTYPE, IAC, DO, ECHO, IAC, WONT, 40}));
    // With the commands taken out, no text is left in the chunk, so there is nothing to tell the
    // owner.
    EXPECT_TRUE(owner.notices.empty());
}

TEST_F(TelnetConnectionTest, TextComesInChunksOfAtMost80BytesUnchanged) {
    const std::string text = ShiftJisLines(100);
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send(text);
    });
    StartAndConnect();
    peer.Signal();
    // The whole text is sent before the loop reads any of it.
    ASSERT_TRUE(peer.WaitUntilFinished());
    ASSERT_TRUE(PumpUntil([&] { return owner.AllText().size() >= text.size(); }));
    EXPECT_EQ(owner.AllText(), text);
    // 100 bytes need at least two reads of 80. The count is a lower bound, since TCP may deliver
    // the text in smaller pieces.
    EXPECT_GE(owner.DataNotices(), 2);
    for (const Notice& n : owner.notices) {
        EXPECT_TRUE(Is(n, UM_TELNET_NOTIFY, TN_DATA_READY, 0));
        EXPECT_LE(n.text.size(), 80u);
    }
}

// The peer's second burst is cut by the 80-byte read inside a command.
struct StraddleCase {
    const char* name;
    std::size_t filler;  // text bytes ahead of the command
    std::string command;
    std::string textAfter;
    std::string answer;
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const StraddleCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandAcrossTwoReads : public TelnetConnectionTest,
                              public ::testing::WithParamInterface<StraddleCase> {};

TEST_P(CommandAcrossTwoReads, IsAnsweredOnceAndNeverLeaksIntoTheText) {
    const StraddleCase& c = GetParam();
    // With filler 78 and a three-byte command the burst is 83 bytes: the first read takes 78 x's,
    // IAC and WILL, and the second begins with ECHO, then "yz". With filler 79 the first read ends
    // right after IAC.
    const std::string burst = std::string(c.filler, 'x') + c.command + "yz";
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.Send("a");
        // The "a" makes the connection send its opening request. Waiting for those 3 bytes shows
        // that "a" has been read, so the burst starts a read of its own and the cut falls where
        // the case wants it.
        p.Read(3);
        p.Send(burst);
        p.Read(c.answer.size());
    });
    StartAndConnect();
    const std::string expected = "a" + std::string(c.filler, 'x') + c.textAfter;
    ASSERT_TRUE(PumpUntil([&] { return owner.AllText().size() >= expected.size(); }));
    // The text can be complete before the peer has read the answer, so the script's end is awaited
    // separately.
    ASSERT_TRUE(PumpUntil([&] { return peer.Finished(); }));
    EXPECT_EQ(owner.AllText(), expected);
    EXPECT_EQ(peer.Failure(), "");
    EXPECT_EQ(peer.Received(), kOpening + c.answer);
}

// In the first two cases the command must vanish from the text and be answered. In the third, a
// doubled IAC stands for one data byte 255, so that byte joins the text and the expected answer is
// empty.
const StraddleCase kStraddleCases[] = {
    {"OptionInTheNextRead", 78, Bytes({IAC, WILL, ECHO}), "yz", Bytes({IAC, DO, ECHO})},
    {"VerbInTheNextRead", 79, Bytes({IAC, DO, TTYPE}), "yz", Bytes({IAC, WONT, TTYPE})},
    {"DoubledIacAcrossTheReads", 79, Bytes({IAC, IAC}), Bytes({IAC}) + "yz", ""},
};

INSTANTIATE_TEST_SUITE_P(Telnet, CommandAcrossTwoReads, ::testing::ValuesIn(kStraddleCases),
                         [](const ::testing::TestParamInfo<StraddleCase>& param) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // letters, digits and underscores, so case names have no spaces.
                             return std::string(param.param.name);
                         });

TEST_F(TelnetConnectionTest, RefusedConnectIsReportedLaterAndTheStateStays) {
    ASSERT_EQ(Start(), RC_OK);  // nothing listens there
    // The connection counts as open while the connect is still pending.
    EXPECT_EQ(socket->m_bOpen, 1);
    // Sending before the connect has ended fails and hides nothing.
    EXPECT_EQ(socket->SendText("x", 1), RC_SEND_FAILED);
    unsigned char buffer[8];
    EXPECT_EQ(socket->ReceiveRaw(buffer, sizeof buffer), -1);
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }));
    // Gives a wrong second notice time to arrive before the exact count is checked.
    PumpFor(100);
    ASSERT_EQ(owner.notices.size(), 1u);
    EXPECT_TRUE(Is(owner.notices[0], UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR));
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_REFUSED});
    // A failed connect is only reported: neither the state nor the open flag is changed by it.
    EXPECT_EQ(socket->m_nState, TS_WAIT_FIRST_DATA);
    EXPECT_EQ(socket->m_bOpen, 1);
}

TEST_F(TelnetConnectionTest, ConnectWithoutAnswerTimesOut) {
    FillListenQueue();
    // Set before Start, and far below the 10 seconds PumpUntil waits by default, so the
    // connection's own limit is the one that ends the wait.
    socket->SetConnectTimeout(300);
    ASSERT_EQ(Start(), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }));
    EXPECT_TRUE(Is(owner.notices[0], UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR));
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_TIMED_OUT});
    EXPECT_EQ(socket->m_nState, TS_WAIT_FIRST_DATA);
    PumpFor(100);
    EXPECT_EQ(owner.notices.size(), 1u);
}

class AddressRefusedAtOnce : public TelnetConnectionTest,
                             public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressRefusedAtOnce, FailsStartWithoutAnyNoticeLater) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(socket->Start(3, 0, c.text, &owner), c.connectResult);
    EXPECT_EQ(socket->m_bOpen, 0);
    // The state has already moved to TS_CONNECTING when the address is refused, and it stays
    // there. After a Start that succeeds it is TS_WAIT_FIRST_DATA.
    EXPECT_EQ(socket->m_nState, TS_CONNECTING);
    EXPECT_FALSE(socket->IsOpen());
    PumpFor(100);
    EXPECT_TRUE(owner.notices.empty());
}

// The address rules of every system (AddressCases.h).
INSTANTIATE_TEST_SUITE_P(Telnet, AddressRefusedAtOnce,
                         ::testing::ValuesIn(AddressesRefusedAtOnce()), AddressCaseName);

// "192.168.000.010" is 192.168.0.10, not 192.168.0.8: every piece of this
// process's address written with a leading zero reaches the same peer.
TEST_F(TelnetConnectionTest, LeadingZerosAreDecimal) {
    Listen([](ScriptedPeer& p) { p.Send("hello"); });
    std::string padded;
    std::size_t start = 0;
    while (start <= address.size()) {
        // find returns npos for the last piece, and min turns that into the string's end. For
        // "7.8" the first pass appends "007" and sets start to 2; the second appends ".008" and
        // sets start to 4, past the size of 3, which ends the loop.
        const std::size_t dot = std::min(address.find('.', start), address.size());
        padded +=
            (padded.empty() ? "" : ".") + std::string("00") + address.substr(start, dot - start);
        start = dot + 1;
    }
    ASSERT_EQ(socket->Start(3, 0, padded.c_str(), &owner), RC_OK) << padded;
    // A misread address might lead to a host that never answers, so this wait is shorter than the
    // default.
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }, 3000)) << padded;
    EXPECT_EQ(owner.notices[0].text, "hello") << padded;
}

TEST_F(TelnetConnectionTest, HostNameIsLookedUpAndThePortCanBeChanged) {
    ScriptedPeer peer("127.0.0.1", 0);  // a free port, so parallel tests do not meet
    peer.Run([](ScriptedPeer& p) { p.Send("hello"); });
    // The peer's port is known once it is constructed, and it must be set before Start uses it.
    socket->SetPort(peer.Port());
    ASSERT_EQ(socket->Start(3, 0, "localhost", &owner), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    EXPECT_EQ(owner.notices[0].text, "hello");
}

// Makes every connect(2) of this process fail at once with `error`, as the
// network or a local firewall can.
bool FailEveryConnect(int error) {
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
    // On other processors no filter is built; the caller reports "no seccomp" and the test is
    // skipped.
    return false;
#endif
    // System call numbers differ between architectures, so the architecture is checked first and a
    // foreign one is allowed through. Then the call number is loaded: for connect the next
    // statement returns the error, carried in the low 16 bits; for other calls the jump skips it
    // and reaches the final allow.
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
    // The kernel lets an unprivileged process install a filter only after it has given up gaining
    // privileges, so the order matters. An installed filter cannot be taken out again, which is
    // why this runs in a child process.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Starts a connection in a child process whose connects fail with `error`
// and says what happened: Start's result, then each notice and each
// connect notification's error.
std::string StartWithConnectFailing(int error, const std::string& address) {
    // Carries the child's account back to the parent, since the two share no memory after the
    // fork.
    int channel[2];
    if (::pipe(channel) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::ostringstream said;
        // The filter goes in before the connection exists, so its first connect already meets it.
        if (!FailEveryConnect(error)) {
            said << "no seccomp";
        } else {
            RecordingOwner owner;
            SpySocket socket;
            owner.socket = &socket;
            said << "start " << socket.Start(3, 0, address.c_str(), &owner);
            // Long enough for an outcome told through the loop, and for a wrong extra one after a
            // Start that failed.
            PumpFor(300);
            for (const Notice& n : owner.notices) {
                said << " notice " << n.message << "/" << n.wParam << "/" << n.lParam;
            }
            for (int e : socket.connectErrors) {
                said << " connect " << e;
            }
        }
        // The text is written straight to the pipe and the child leaves through _exit, so it
        // neither returns into the test runner it was copied from nor runs the exit handlers
        // inherited from it.
        const std::string text = said.str();
        (void)!::write(channel[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent's own write end had to be closed before this: a pipe reports its end only when no
    // write end is left open, and the loop below would otherwise wait for ever.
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

// Needs no fixture, since owner and connection are created in the child.
class ConnectFailingAtOnce : public ::testing::TestWithParam<ConnectErrorCase> {};

// The network's answers are told as the connect's outcome, like a refusal,
// never as a wrong address; only an address that cannot be connected to at
// all fails Start.
TEST_P(ConnectFailingAtOnce, IsToldAsTheNetworkAnswered) {
    const ConnectErrorCase& c = GetParam();
    const std::string heard = StartWithConnectFailing(c.error, TestLoopbackAddress());
    // The comparison would mean nothing where the filter cannot be installed, for example in a
    // restricted container.
    if (heard == "no seccomp") {
        GTEST_SKIP() << "connect failures cannot be injected here";
    }
    EXPECT_EQ(heard, c.told);
}

// Builds the text in the order the child writes it: Start's result, the notices, then the connect
// errors, although the spy records its error before the owner gets the notice.
std::string ToldLater(int socketError) {
    std::ostringstream said;
    said << "start " << RC_OK << " notice " << UM_SOCKET_FAILED << "/" << TN_FAILED << "/"
         << RC_SOCKET_ERROR << " connect " << socketError;
    return said.str();
}

// Has no notice or connect part, so anything reported after the failed Start makes the comparison
// fail.
std::string ToldAtOnce(int result) {
    return "start " + std::to_string(result);
}

// Two errors may stand for a firewall's refusal, EACCES and EPERM, and both must come out as
// SOCKERR_ACCESS. The last two cases make Start itself fail, each with its own result code.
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

TEST_F(TelnetConnectionTest, StartOnAnOpenConnectionWithoutRestartChangesNothing) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send("still here");
    });
    StartAndConnect();
    RecordingOwner other;
    const std::string elsewhere = TestLoopbackAddress(1);
    // The call returns RC_OK but takes over none of its arguments: tag, address and owner stay as
    // they were, and text from the first peer still reaches the first owner.
    EXPECT_EQ(socket->Start(7, 0, elsewhere.c_str(), &other), RC_OK);
    EXPECT_EQ(socket->m_nTag, 3);
    EXPECT_EQ(socket->m_pNotifyWnd, &owner);
    peer.Signal();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    EXPECT_EQ(owner.notices[0].text, "still here");
    EXPECT_TRUE(other.notices.empty());
}

TEST_F(TelnetConnectionTest, RestartClosesSilentlyAndTheNewConnectionNegotiatesAfresh) {
    const std::string request = Bytes({IAC, DO, TTYPE});
    const std::string refusal = Bytes({IAC, WONT, TTYPE});
    ScriptedPeer& first = Listen(
        [&](ScriptedPeer& p) {
            p.Send(request + "one");
            p.Read(6);
            // Ends when the client closes, so this script can finish only if the restart really
            // closed the first connection.
            p.ReadToEnd();
        },
        0);
    ScriptedPeer& second = Listen(
        [&](ScriptedPeer& p) {
            p.Send(request + "two");
            p.Read(6);
        },
        1);
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));

    const std::string elsewhere = TestLoopbackAddress(1);
    // The second argument, 1, asks for a restart of the open connection; with 0 this call would
    // leave it as it is.
    ASSERT_EQ(socket->Start(4, 1, elsewhere.c_str(), &owner), RC_OK);
    EXPECT_EQ(socket->m_nTag, 4);
    EXPECT_EQ(socket->m_nState, TS_WAIT_FIRST_DATA);
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 2 && second.Finished(); }));
    ASSERT_TRUE(first.WaitUntilFinished()) << "the first connection was closed";
    EXPECT_EQ(first.Received(), kOpening + refusal);
    // The new peer gets the opening request as well, so the first connection's progress in the
    // negotiation was not carried over.
    EXPECT_EQ(second.Received(), kOpening + refusal);
    EXPECT_EQ(owner.notices[1].text, "two");
    PumpFor(100);
    EXPECT_EQ(owner.notices.size(), 2u) << "no failure or close report from the first";
}

TEST_F(TelnetConnectionTest, StopActsOnlyWithItsTagAndSilencesEvenQueuedNotices) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send("late text");
        p.Close();
    });
    StartAndConnect();
    // The connection was started with tag 3, so this call must leave it alone.
    socket->Stop(4);
    EXPECT_EQ(socket->m_bOpen, 1);
    EXPECT_TRUE(socket->IsOpen());

    peer.Signal();
    ASSERT_TRUE(peer.WaitUntilFinished());
    MSG msg;
    // Peeking with false leaves the message in the queue, so the Stop below meets a notification
    // that is already waiting to be handled.
    ASSERT_TRUE(PumpUntil([&] { return ::PeekMessage(&msg, false); }))
        << "the read notification is queued";

    socket->Stop(3);
    EXPECT_EQ(socket->m_bOpen, 0);
    EXPECT_EQ(socket->m_nState, TS_IDLE);
    EXPECT_EQ(socket->m_nTag, 0);
    EXPECT_EQ(socket->m_pNotifyWnd, nullptr);
    EXPECT_EQ(socket->m_pOwnerWnd, nullptr);
    EXPECT_FALSE(socket->IsOpen());
    socket->Stop(3);  // not open: nothing happens
    PumpFor(200);
    EXPECT_TRUE(owner.notices.empty());
}

TEST_F(TelnetConnectionTest, StopInsideTheFirstDataNoticeLeavesTheConnectionIdle) {
    Listen([](ScriptedPeer& p) { p.Send("Password:"); });
    owner.onNotice = [&](const Notice&) { socket->Stop(3); };
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    // After an ordinary first chunk the state becomes TS_RUNNING. Here Stop has run inside the
    // notice, and the code that continues after the notice must not overwrite TS_IDLE.
    EXPECT_EQ(socket->m_nState, TS_IDLE);
    EXPECT_EQ(socket->m_bOpen, 0);
}

// The session may wait for more text inside the first data notice; the
// chunk read there is a later chunk: no second opening request, and its
// requests are answered.
TEST_F(TelnetConnectionTest, ChunkReadInsideTheFirstDataNoticeCountsAsALaterChunk) {
    const std::string request = Bytes({IAC, DO, TTYPE});
    const std::string refusal = Bytes({IAC, WONT, TTYPE});
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.Send(request + "first");
        p.Read(6);
        p.WaitForSignal();
        p.Send(request + "second");
        p.Read(3);
    });
    owner.onNotice = [&](const Notice& n) {
        // The second chunk's notice runs this same hook, nested in the first. The text check keeps
        // that inner call from signalling and waiting again.
        if (n.text == "first") {
            peer.Signal();
            PumpUntil([&] { return owner.DataNotices() == 2; });
        }
    };
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return peer.Finished(); }));
    EXPECT_EQ(peer.Failure(), "");
    // The nested chunk brings one send, its refusal. Were it taken for a first chunk, another
    // opening request would appear between the two refusals.
    EXPECT_EQ(socket->sends, (std::vector<std::string>{kOpening, refusal, refusal}));
    EXPECT_EQ(peer.Received(), kOpening + refusal + refusal);
}

TEST_F(TelnetConnectionTest, CloseReportIsPostedAfterAllTheData) {
    // 200 bytes take at least three reads (80, 80 and 40), so the close is already waiting while
    // text remains to be read.
    const std::string text = ShiftJisLines(200);
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send(text);
        p.Close();
    });
    StartAndConnect();
    peer.Signal();
    ASSERT_TRUE(peer.WaitUntilFinished());  // all data and the close are on their way
    ASSERT_TRUE(PumpUntil(
        [&] { return owner.Count(UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED) > 0; }));
    PumpFor(100);
    EXPECT_EQ(owner.AllText(), text);
    ASSERT_EQ(owner.Count(UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED), 1);
    const Notice& last = owner.notices.back();
    EXPECT_TRUE(Is(last, UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED));
    EXPECT_FALSE(last.fromInside) << "posted, handled after the notification returned";
    EXPECT_TRUE(owner.notices.front().fromInside) << "data notices are sent";
    // One close report and otherwise data notices: nothing else reached the owner.
    EXPECT_EQ(owner.DataNotices() + 1, static_cast<int>(owner.notices.size()));
}

// The read itself finds the end of the stream: text that fills whole reads
// exactly is still followed by one close report, and text that leaves one
// byte over is not cut short by it.
class TextThenClose : public TelnetConnectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(TextThenClose, EveryReadIsFullThenTheCloseIsTold) {
    const std::string text = ShiftJisLines(static_cast<std::size_t>(GetParam()));
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.WaitForSignal();
        p.Send(text);
        p.Close();
    });
    StartAndConnect();
    peer.Signal();
    // All the text has to be there before the first read, or a read could return fewer than 80
    // bytes and the sizes checked below would not hold.
    ASSERT_TRUE(peer.WaitUntilFinished());
    ASSERT_TRUE(PumpUntil(
        [&] { return owner.Count(UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED) > 0; }));
    PumpFor(100);
    EXPECT_EQ(owner.AllText(), text);
    // Division rounded up: 1 and 80 bytes give 1 read, 81 and 160 give 2.
    const int reads = (GetParam() + 79) / 80;
    ASSERT_EQ(owner.notices.size(), static_cast<std::size_t>(reads + 1));
    for (int i = 0; i < reads; ++i) {
        // All reads but the last are full. For 81 bytes the last holds 81 - 80 = 1 byte, for 160
        // it holds 160 - 80 = 80.
        const std::size_t expected = i + 1 < reads ? 80u : text.size() - 80u * (reads - 1);
        EXPECT_EQ(owner.notices[i].text.size(), expected) << "read " << i;
    }
    EXPECT_TRUE(Is(owner.notices.back(), UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED));
}

// One byte, one exactly full read, one byte over, and two exactly full reads.
INSTANTIATE_TEST_SUITE_P(Telnet, TextThenClose, ::testing::Values(1, 80, 81, 160));

// A reset is told at once, as a close, after the text that came before it,
// so the owner does not wait for a time limit.
TEST_F(TelnetConnectionTest, ResetIsToldAsACloseAfterTheTextBeforeIt) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.Send("a");
        // Takes the opening request. By the time the peer resets, the connection has nothing left
        // to answer, so the reset shows up in reading and not as a failed send.
        p.Read(3);
        p.WaitForSignal();
        p.Send("bc");
        p.Reset();
    });
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.AllText() == "a"; }));
    peer.Signal();
    ASSERT_TRUE(peer.WaitUntilFinished());
    ASSERT_TRUE(PumpUntil(
        [&] { return owner.Count(UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED) > 0; }));
    PumpFor(100);
    EXPECT_EQ(owner.AllText(), "abc");
    ASSERT_EQ(owner.notices.size(), 3u) << "two data notices and the close report";
    EXPECT_TRUE(Is(owner.notices[2], UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED));
    EXPECT_FALSE(owner.notices[2].fromInside) << "posted, as a close is";
    // The spy sees the real cause, a reset, while the owner is told RC_CONNECTION_CLOSED, as for
    // an orderly close.
    EXPECT_EQ(socket->closeErrors, std::vector<int>{SOCKERR_RESET});
}

// A flood of requests, then a reset: the answers stop going out, and the
// owner hears of it once, not once per chunk. Afterwards the connection
// reads, sends and tells nothing more.
TEST_F(TelnetConnectionTest, FirstFailureIsTheLastThingReported) {
    std::string flood;
    // 12000 requests of 3 bytes are 36000 bytes, or 450 reads of 80, so a report for each chunk
    // would be plain to see in the count.
    for (int i = 0; i < 12000; ++i) {
        flood += Bytes({IAC, DO, TTYPE});
    }
    ScriptedPeer& peer = Listen([&](ScriptedPeer& p) {
        p.Send("a");
        p.Read(3);
        p.WaitForSignal();
        p.Send(flood + "text after the flood");
        p.Reset();
    });
    StartAndConnect();
    ASSERT_TRUE(PumpUntil([&] { return owner.DataNotices() == 1; }));
    peer.Signal();
    // The flood and the reset arrive before the connection reads any of it,
    // so every chunk's answers would meet the reset.
    ASSERT_TRUE(peer.WaitUntilFinished());
    ASSERT_TRUE(PumpUntil([&] { return owner.notices.size() > 1; }));
    PumpFor(300);
    // The notice for "a" and a single failure. The reset that follows adds no close report, and
    // the text behind the flood is not delivered.
    ASSERT_EQ(owner.notices.size(), 2u);
    EXPECT_TRUE(Is(owner.notices[1], UM_TELNET_NOTIFY, TN_FAILED, RC_SEND_FAILED));
    EXPECT_TRUE(socket->HasFailed());

    // The spy records a send even when it fails, so an unchanged count shows that SendText gave up
    // before reaching Send.
    const std::size_t sendsBefore = socket->sends.size();
    EXPECT_EQ(socket->SendText("x\r", 2), RC_SEND_FAILED);
    EXPECT_EQ(socket->sends.size(), sendsBefore) << "nothing more is sent";
    PumpFor(100);
    EXPECT_EQ(owner.notices.size(), 2u);
}

// The router accepts and resets before the loop has even seen the connect
// complete: the connect succeeded, and the reset is told as a close.
TEST_F(TelnetConnectionTest, ResetBeforeTheConnectIsSeenIsToldAsAClose) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) { p.Reset(); });
    ASSERT_EQ(Start(), RC_OK);
    // Waits without pumping, so the accept and the reset are both over before the loop looks at
    // the connection.
    ASSERT_TRUE(peer.WaitUntilFinished());
    ASSERT_TRUE(PumpUntil([&] { return !owner.notices.empty(); }));
    PumpFor(100);
    EXPECT_EQ(socket->connectErrors, std::vector<int>{SOCKERR_NONE});
    ASSERT_EQ(owner.notices.size(), 1u);
    EXPECT_TRUE(Is(owner.notices[0], UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED));
    EXPECT_FALSE(owner.notices[0].fromInside);
}

TEST_F(TelnetConnectionTest, SendTextMakesOneSendEvenOfNoBytes) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) { p.Read(6); });
    StartAndConnect();
    EXPECT_EQ(socket->SendText("hello\r", 6), RC_OK);
    EXPECT_EQ(socket->SendText("", 0), RC_OK);
    // No opening request is among the sends: this peer says nothing, and that request goes out
    // with the first chunk received. The empty text still costs one call to Send, though it puts
    // no byte on the wire.
    EXPECT_EQ(socket->sends, (std::vector<std::string>{"hello\r", ""}));
    ASSERT_TRUE(peer.WaitUntilFinished());
    EXPECT_EQ(peer.Received(), "hello\r");

    socket->Stop(3);
    // After Stop a send fails through its return value alone; the owner hears nothing.
    EXPECT_EQ(socket->SendText("x", 1), RC_SEND_FAILED);
    EXPECT_TRUE(owner.notices.empty());
}

// Whether the connection of this process to port 23 of the address would
// acknowledge the next segment at once (-1: no such connection). The
// socket is found among the process's descriptors by its peer; the
// scripted peer's end of the same connection has port 23 on its own side.
int QuickAcknowledgementTo(const std::string& address) {
    in_addr wanted{};
    ::inet_aton(address.c_str(), &wanted);
    // Descriptors that are closed, are no sockets or have no peer make getpeername fail and are
    // passed over.
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in peer{}, own{};
        // Both calls overwrite the lengths, so they are set afresh for each descriptor.
        socklen_t peerLength = sizeof peer, ownLength = sizeof own;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
            peer.sin_family != AF_INET || peer.sin_addr.s_addr != wanted.s_addr ||
            peer.sin_port != htons(23) || own.sin_port == htons(23)) {
            continue;
        }
        // Stays -1 if the option cannot be read, the same answer as for a missing connection.
        int on = -1;
        socklen_t length = sizeof on;
        return ::getsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, &length) == 0 ? on : -1;
    }
    return -1;
}

// A console's server often writes an echo and its reply as two segments and
// holds the second until the first is acknowledged. Linux delays that
// acknowledgement once the connection looks interactive (each send of ours
// can make it so), so every read asks again for acknowledgements at once.
TEST_F(TelnetConnectionTest, EveryReadLeavesTheConnectionAcknowledgingAtOnce) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        p.Send("Password:");
        // Three bytes of opening request and the 4 bytes "pw\r\n" that the hook sends after the
        // first notice.
        p.Read(kOpening.size() + 4);
        p.Send("\r\nrouter> ");
        p.Read(4);
        p.Send("\r\nrouter> ");
        p.ReadToEnd();
    });
    std::vector<int> quickAfterRead;
    owner.onNotice = [&](const Notice& n) {
        if (n.message == UM_TELNET_NOTIFY && n.wParam == TN_DATA_READY) {
            // Asked inside the notice and before the hook sends anything, because a send can
            // itself change how the connection acknowledges.
            quickAfterRead.push_back(QuickAcknowledgementTo(address));
            // Sends after the first and second notices but not after the third, which matches the
            // two replies the script waits for.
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

// A send that would block asks for one write notice, which changes nothing.
TEST_F(TelnetConnectionTest, FullSendBufferBringsOneQuietWriteNotice) {
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) {
        // The peer reads nothing until signalled, so what is sent piles up in the buffers of both
        // ends.
        p.WaitForSignal();
        p.ReadToEnd();
    });
    StartAndConnect();
    const std::string block(65536, 'q');
    int sent = 0;
    while (socket->SendText(block.data(), Length(block)) == RC_OK) {
        // Caps the loop at about 655 MB (10000 blocks of 65536 bytes), so buffers that never fill
        // fail the test rather than hang it.
        ASSERT_LT(++sent, 10000) << "the send buffer never filled";
    }
    EXPECT_EQ(socket->GetLastError(), SOCKERR_WOULD_BLOCK);
    peer.Signal();
    // Once the peer reads, room appears in the send buffer and the write notice can come.
    ASSERT_TRUE(PumpUntil([&] { return !socket->sendErrors.empty(); }));
    PumpFor(100);
    // A single notice, with no error: writability is not reported again while the buffer stays
    // free.
    EXPECT_EQ(socket->sendErrors, std::vector<int>{SOCKERR_NONE});
    EXPECT_TRUE(owner.notices.empty());
}

TEST_F(TelnetConnectionTest, DestroyingAnOpenConnectionClosesIt) {
    // Ends at the client's close. If the connection stayed open, the read would run into its
    // deadline and leave a failure text.
    ScriptedPeer& peer = Listen([](ScriptedPeer& p) { p.ReadToEnd(); });
    StartAndConnect();
    DeleteSocket();
    EXPECT_TRUE(peer.WaitUntilFinished()) << "the peer saw the end of the stream";
    EXPECT_EQ(peer.Failure(), "");
}

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time of the whole process, peer threads included; 1 second and 500000
    // microseconds give 1.5.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Writability is watched only while a connect goes on: an idle connection
// and a failed one leave the loop asleep. CPU time, not elapsed time, is
// measured, so a slow machine does not make this fail.
TEST_F(TelnetConnectionTest, IdleAndFailedConnectionsDoNotMakeTheLoopSpin) {
    Listen([](ScriptedPeer& p) { p.ReadToEnd(); });
    StartAndConnect();
    RecordingOwner otherOwner;
    // Declared after its owner, so it is destroyed first and never outlives the window it
    // notifies.
    SpySocket refused;
    // No peer listens at this second address, so the connect is refused and leaves a failed
    // connection beside the idle one.
    const std::string nowhere = TestLoopbackAddress(1);
    ASSERT_EQ(refused.Start(3, 0, nowhere.c_str(), &otherOwner), RC_OK);
    ASSERT_TRUE(PumpUntil([&] { return !otherOwner.notices.empty(); }));

    const double before = ProcessCpuSeconds();
    PumpFor(1000);
    // The 10 ms timer of PumpFor wakes the loop about 100 times in this second, which costs
    // little. A loop that spins would use most of the second.
    EXPECT_LT(ProcessCpuSeconds() - before, 0.3);
}

// The owner closes the session, deleting the connection, inside the notice.
struct DeletionCase {
    const char* name;
    // Brings the connection to the point where the wanted notice is still to come. A plain
    // function pointer is enough, because the lambdas in the table capture nothing.
    void (*arrange)(TelnetConnectionTest& test);
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

void PrintTo(const DeletionCase& c, std::ostream* os) {
    *os << c.name;
}

class DeleteInsideNotice : public TelnetConnectionTest,
                           public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeleteInsideNotice, TouchesNothingAfterwards) {
    const DeletionCase& c = GetParam();
    c.arrange(*this);
    // Notices from the arranging step, such as the one for "a" in AnswerSendFailed, are counted
    // here, and the hook is installed after them so that they cannot trigger the deletion.
    const std::size_t before = owner.notices.size();
    owner.onNotice = [&](const Notice& n) {
        if (Is(n, c.message, c.wParam, c.lParam)) {
            // The connection's handler is still on the call stack here when the notice was sent
            // rather than posted, so it must return without touching its members.
            DeleteSocket();
        }
    };
    ASSERT_TRUE(PumpUntil([&] { return socket == nullptr; }));
    PumpFor(100);
    // Exactly one more notice: text still unread, or a close following the failure, must not be
    // reported for a deleted connection.
    ASSERT_EQ(owner.notices.size(), before + 1) << "nothing after the deletion";
    EXPECT_TRUE(Is(owner.notices.back(), c.message, c.wParam, c.lParam));
}

const DeletionCase kDeletionCases[] = {
    {"DataReady",
     [](TelnetConnectionTest& t) {
         // More text waits behind the first chunk.
         t.Listen([](ScriptedPeer& p) {
             // 303 bytes, more than three full reads, so data remains unread when the first notice
             // deletes the connection.
             p.Send(Bytes({IAC, DO, TTYPE}) + ShiftJisLines(300));
             p.ReadToEnd();
         });
         t.StartAndConnect();
     },
     UM_TELNET_NOTIFY, TN_DATA_READY, 0},
    {"OpeningRequestSendFailed",
     [](TelnetConnectionTest& t) {
         ScriptedPeer& peer = t.Listen([](ScriptedPeer& p) {
             // Nothing is sent until the connect has been seen. Text and reset then arrive before
             // the loop reads, so the opening request, due with this first chunk, meets the reset.
             p.WaitForSignal();
             p.Send(Bytes({IAC, DO, TTYPE}) + "text");
             p.Reset();
         });
         t.StartAndConnect();
         peer.Signal();
         ASSERT_TRUE(peer.WaitUntilFinished());
     },
     UM_TELNET_NOTIFY, TN_FAILED, RC_SEND_FAILED},
    {"AnswerSendFailed",
     [](TelnetConnectionTest& t) {
         ScriptedPeer& peer = t.Listen([](ScriptedPeer& p) {
             p.Send("a");
             // The "a" uses up the opening request. The send that fails later is therefore the
             // answer to a request in a later chunk, a different path from the case above.
             p.Read(3);
             p.WaitForSignal();
             p.Send(Bytes({IAC, DO, TTYPE}) + "b");
             p.Reset();
         });
         t.StartAndConnect();
         ASSERT_TRUE(PumpUntil([&] { return t.owner.DataNotices() == 1; }));
         peer.Signal();
         ASSERT_TRUE(peer.WaitUntilFinished());
     },
     UM_TELNET_NOTIFY, TN_FAILED, RC_SEND_FAILED},
    {"ReceiveFailed",
     [](TelnetConnectionTest& t) {
         ScriptedPeer& peer = t.Listen([](ScriptedPeer& p) {
             // Holds the text back until failReceive is set, so the first read of the connection
             // is the one that fails.
             p.WaitForSignal();
             p.Send("text");
             p.ReadToEnd();
         });
         t.StartAndConnect();
         t.socket->failReceive = true;
         peer.Signal();
     },
     UM_TELNET_NOTIFY, TN_FAILED, RC_RECEIVE_FAILED},
    {"ConnectRefused", [](TelnetConnectionTest& t) { ASSERT_EQ(t.Start(), RC_OK); },
     UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR},
    {"ConnectTimedOut",
     [](TelnetConnectionTest& t) {
         t.FillListenQueue();
         // Has to be set before Start; the full queue gives no answer, so this limit is what ends
         // the connect.
         t.socket->SetConnectTimeout(200);
         ASSERT_EQ(t.Start(), RC_OK);
     },
     UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR},
};

INSTANTIATE_TEST_SUITE_P(Telnet, DeleteInsideNotice, ::testing::ValuesIn(kDeletionCases),
                         [](const ::testing::TestParamInfo<DeletionCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
