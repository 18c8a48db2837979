// What the dialog tells the user when the network, not the router's
// console, ends an execution: a router that resets the connection, and a
// network that cannot be reached at all.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DialogTexts.h"
#include "MainDialogHarness.h"
#include "ResultCodes.h"
#include "ScriptedPeer.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace dialog_texts;
using Clock = std::chrono::steady_clock;

// Well inside the session's own limits (15 s for a reply that never
// begins), which a reset that is not told would run into.
constexpr auto kPromptly = std::chrono::seconds(10);

struct Told {
    bool ended = false;  // the execution ended and the dialog is idle again
    std::vector<std::string> messages;
    int result = 0;
    Clock::duration took{};
};

// One press of 実行 on a dialog whose earlier messages are left out.
Told RunOnce(MainDialogHarness& h, const std::string& address) {
    const std::size_t before = h.ws.MessageTexts().size();
    const auto start = Clock::now();
    h.Fill(address, "demo-login", "demo-admin");
    Told told;
    told.ended = h.Execute();
    told.took = Clock::now() - start;
    const std::vector<std::string> all = h.ws.MessageTexts();
    told.messages.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    told.result = h.dialog.Outcome().result;
    return told;
}

// A router that ends the connection as soon as it has accepted it.
Told RunAgainstPeerThatEnds(MainDialogHarness& h, bool reset) {
    const std::string address = TestLoopbackAddress(reset ? 1 : 0);
    ScriptedPeer peer(address);
    peer.Run([reset](ScriptedPeer& p) { reset ? p.Reset() : p.Close(); });
    return RunOnce(h, address);
}

// A reset is told at once, with the message a close gets at the same point.
TEST(NetworkOutcomeTest, ResetRightAfterAcceptingIsToldLikeAClose) {
    MainDialogHarness h;
    const Told closed = RunAgainstPeerThatEnds(h, false);
    const Told reset = RunAgainstPeerThatEnds(h, true);
    ASSERT_TRUE(closed.ended && reset.ended);
    ASSERT_EQ(closed.messages.size(), 1u);
    EXPECT_EQ(reset.messages, closed.messages);
    EXPECT_EQ(reset.result, closed.result);
    EXPECT_LT(reset.took, kPromptly);
}

// Option requests by the thousand, then a reset: every answer after the
// reset fails to go out, and the user still hears of it once.
TEST(NetworkOutcomeTest, FloodOfRequestsThenAResetIsToldOnce) {
    MainDialogHarness h;
    const std::string address = TestLoopbackAddress();
    ScriptedPeer peer(address);
    peer.Run([](ScriptedPeer& p) {
        std::string flood;
        for (int i = 0; i < 12000; ++i) {
            flood += std::string{'\xFF', '\xFD', '\x18'};  // IAC DO TERMINAL-TYPE
        }
        p.Send(flood);
        p.Reset();
    });
    const Told told = RunOnce(h, address);
    ASSERT_TRUE(told.ended);
    EXPECT_EQ(told.messages.size(), 1u);
    EXPECT_LT(told.took, kPromptly);
}

Told RunAgainstRouterThatEndsAtHttpd(MainDialogHarness& h, bool reset) {
    routersim::Scenario scenario;
    scenario.drop.point = routersim::DropPoint::AfterCommand;
    scenario.drop.command = "httpd service off";
    scenario.drop.reset = reset;
    routersim::Simulator router(scenario);
    const std::string address = TestLoopbackAddress(reset ? 3 : 2);
    EXPECT_TRUE(router.Start(address, 23)) << router.StartError();
    return RunOnce(h, address);
}

TEST(NetworkOutcomeTest, ResetDuringASettingIsToldLikeAClose) {
    MainDialogHarness h;
    const Told closed = RunAgainstRouterThatEndsAtHttpd(h, false);
    const Told reset = RunAgainstRouterThatEndsAtHttpd(h, true);
    ASSERT_TRUE(closed.ended && reset.ended);
    EXPECT_EQ(closed.messages, (std::vector<std::string>{kCommunicationError, kSettingFailed}));
    EXPECT_EQ(reset.messages, closed.messages);
    EXPECT_EQ(reset.result, RC_CONNECTION_CLOSED);
    EXPECT_LT(reset.took, kPromptly);
}

// The pieces of a dotted address.
std::vector<std::string> Pieces(const std::string& address) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = address.find('.', start);
        pieces.push_back(address.substr(start, dot - start));
        if (dot == std::string::npos) {
            return pieces;
        }
        start = dot + 1;
    }
}

// The router is reached at the address typed, leading zeros and all; a
// piece left out is no shorter spelling of another address but a mistake.
TEST(NetworkOutcomeTest, TheAddressConnectedToIsTheAddressTyped) {
    routersim::Simulator router(routersim::Scenario{});
    const std::string address = TestLoopbackAddress();
    ASSERT_TRUE(router.Start(address, 23)) << router.StartError();
    const std::vector<std::string> pieces = Pieces(address);
    MainDialogHarness h;

    const Told dropped = RunOnce(h, pieces[0] + "." + pieces[1] + "." + pieces[3]);
    EXPECT_TRUE(dropped.ended);
    EXPECT_EQ(dropped.messages, std::vector<std::string>{kAddressRefused});
    EXPECT_EQ(router.ConnectionCount(), 0u);

    const Told padded =
        RunOnce(h, "0" + pieces[0] + ".00" + pieces[1] + ".0" + pieces[2] + ".00" + pieces[3]);
    EXPECT_TRUE(padded.ended);
    EXPECT_EQ(padded.messages, std::vector<std::string>{SuccessText("off", "off")});
    EXPECT_EQ(router.ConnectionCount(), 1u);
}

// A listener whose queue of accepted connections is full: the system drops
// the SYNs of a further connect, which the client sends again after 1, 3, 7
// and 15 s. Once `freeAfter` has passed the queue is emptied; the next SYN
// gets through, and `speakAfter` after accepting it the peer asks for the
// password, reads one line and closes.
class FullQueuePeer {
public:
    FullQueuePeer(const std::string& address, std::chrono::seconds freeAfter,
                  std::chrono::milliseconds speakAfter) {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(23);
        ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const auto* any = reinterpret_cast<const sockaddr*>(&peer);
        m_ready = ::bind(m_listener, any, sizeof peer) == 0 && ::listen(m_listener, 0) == 0;
        m_blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_ready = m_ready && ::connect(m_blocker, any, sizeof peer) == 0;
        m_thread = std::thread([this, freeAfter, speakAfter] { Serve(freeAfter, speakAfter); });
    }
    ~FullQueuePeer() {
        m_thread.join();
        ::close(m_blocker);
        ::close(m_listener);
    }
    bool Ready() const { return m_ready; }
    std::string Received() {
        m_thread.join();
        m_thread = std::thread([] {});
        return m_received;
    }

private:
    int AcceptWithin(int seconds) {
        pollfd wait{m_listener, POLLIN, 0};
        return ::poll(&wait, 1, seconds * 1000) == 1 ? ::accept(m_listener, nullptr, nullptr) : -1;
    }
    void Serve(std::chrono::seconds freeAfter, std::chrono::milliseconds speakAfter) {
        std::this_thread::sleep_for(freeAfter);
        const int blocked = AcceptWithin(1);
        if (blocked >= 0) {
            ::close(blocked);
        }
        const int client = AcceptWithin(30);
        if (client < 0) {
            return;
        }
        std::this_thread::sleep_for(speakAfter);
        (void)!::write(client, "Password:", 9);
        pollfd wait{client, POLLIN, 0};
        char byte = 0;
        while (::poll(&wait, 1, 10000) == 1 && ::read(client, &byte, 1) == 1) {
            m_received += byte;
            if (byte == '\r') {
                break;
            }
        }
        ::close(client);
    }

    int m_listener = -1;
    int m_blocker = -1;
    bool m_ready = false;
    std::string m_received;
    std::thread m_thread;
};

std::string Said(const Told& told) {
    std::string said = told.ended ? "ended\n" : "did not end\n";
    for (const std::string& message : told.messages) {
        said += message + "\n";
    }
    return said;
}

// Runs `body` in a child process in a network namespace of its own, set up
// by `setUp` (a shell command), and returns what it said; "no namespace"
// when the namespace could not be made or set up.
std::string RunInANetworkOfItsOwn(const char* setUp, const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return "no child";
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string said = "no namespace";
        if (::unshare(CLONE_NEWNET) == 0 && std::system(setUp) == 0) {
            said = body();
        }
        (void)!::write(channel[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string heard;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        heard.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return heard;
}

// With no interface up, every connect fails at once with "network
// unreachable".
TEST(NetworkOutcomeTest, UnreachableNetworkIsNoResponseNotAWrongAddress) {
    const std::string heard = RunInANetworkOfItsOwn("true", [] {
        MainDialogHarness h;
        return Said(RunOnce(h, "192.0.2.1"));
    });
    if (heard == "no namespace") {
        GTEST_SKIP() << "no network namespace can be made here";
    }
    EXPECT_EQ(heard, "ended\n" + kNoResponse + "\n");
}

// A blackhole route makes the connect fail at once with EINVAL, after the
// address itself was accepted: the network does not answer, the address
// typed is fine.
TEST(NetworkOutcomeTest, BlackholeRouteIsNoResponseNotAWrongAddress) {
    const std::string heard =
        RunInANetworkOfItsOwn("ip route add blackhole 192.0.2.0/24 2>/dev/null", [] {
            MainDialogHarness h;
            return Said(RunOnce(h, "192.0.2.1"));
        });
    if (heard == "no namespace") {
        GTEST_SKIP() << "no network namespace with a blackhole route can be made here";
    }
    EXPECT_EQ(heard, "ended\n" + kNoResponse + "\n");
}

// The connect has 20 s of its own. A connection that needs its fifth SYN
// (at 15 s with the classic back-off, which the namespace sets) still
// reaches the console: the wait for the console's first text begins once
// the connection is established, not when the connect began.
TEST(NetworkOutcomeTest, ConnectThatNeedsItsFifthSynStillReachesTheConsole) {
    const std::string heard = RunInANetworkOfItsOwn(
        "ip link set lo up && { [ ! -e /proc/sys/net/ipv4/tcp_syn_linear_timeouts ] || "
        "echo 0 > /proc/sys/net/ipv4/tcp_syn_linear_timeouts; }",
        [] {
            // It asks within the second after which a silent console gets
            // Enter, so that the password answers its request.
            FullQueuePeer peer("127.0.0.1", std::chrono::seconds(10),
                               std::chrono::milliseconds(500));
            if (!peer.Ready()) {
                return std::string("no peer");
            }
            MainDialogHarness h;
            const std::string said = Said(RunOnce(h, "127.0.0.1"));
            return peer.Received() + "|" + said;
        });
    if (heard == "no namespace") {
        GTEST_SKIP() << "no network namespace can be made here";
    }
    EXPECT_EQ(heard,
              "\xFF\xFD\x03"
              "demo-login\r|ended\n" +
                  kLoginRejected + "\n")
        << "the console was reached, asked for the password and closed";
}

}  // namespace

}  // namespace kestrel
