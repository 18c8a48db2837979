// What taking in one reply costs the transport: the connection sends a
// one-byte command over loopback and reads the reply a peer thread writes
// back at once, until every byte has reached its owner in the data notices
// (80-byte chunks, as the session gets them). CPU time is the tool's thread
// only; the peer runs on a thread of its own. The difference between a long
// reply and a short one is what the reading itself costs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "CTelnetSocket.h"
#include "ResultCodes.h"

namespace kestrel {

namespace {

// A console that answers every byte it reads with the whole reply in one
// write. It greets first, so the connection's first chunk (and its opening
// request, which the console reads and ignores) is out of the way before
// the measured replies.
class ReplyPeer {
public:
    explicit ReplyPeer(std::size_t replySize) : m_reply(ConsoleText(replySize)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        m_bListening = ::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                       ::listen(m_listener, 1) == 0 &&
                       ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) == 0;
        m_nPort = ntohs(local.sin_port);
        if (m_bListening) {
            m_thread = std::thread([this] { Serve(); });
        }
    }
    ~ReplyPeer() {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_listener);
    }
    ReplyPeer(const ReplyPeer&) = delete;
    ReplyPeer& operator=(const ReplyPeer&) = delete;

    bool Listening() const { return m_bListening; }
    int Port() const { return m_nPort; }

private:
    static std::string ConsoleText(std::size_t size) {
        const std::string line = "interface lan1 ip address 192.168.100.1/24 mtu 1500\r\n";
        std::string text;
        while (text.size() < size) {
            text += line;
        }
        text.resize(size);
        return text;
    }

    // Until the connection closes.
    void Serve() {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        const std::string greeting = "login: ";
        char opening[3];
        bool serving = ::send(connection, greeting.data(), greeting.size(), MSG_NOSIGNAL) > 0 &&
                       ::recv(connection, opening, sizeof opening, MSG_WAITALL) == sizeof opening;
        while (serving) {
            char command;
            serving = ::recv(connection, &command, 1, 0) == 1 &&
                      ::send(connection, m_reply.data(), m_reply.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(m_reply.size());
        }
        ::close(connection);
    }

    const std::string m_reply;
    int m_listener = -1;
    bool m_bListening = false;
    int m_nPort = 0;
    std::thread m_thread;
};

// Counts the text the connection hands over, as the session takes it.
class CountingOwner : public CMessageTarget {
public:
    explicit CountingOwner(const CTelnetSocket& socket) : m_socket(socket) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
        if ((message == UM_TELNET_NOTIFY || message == UM_SOCKET_FAILED) && wParam == TN_FAILED) {
            failed = true;
        } else if (message == UM_TELNET_NOTIFY && wParam == TN_DATA_READY) {
            received += static_cast<std::size_t>(m_socket.ReceivedLength());
            ++notices;
        }
        return 0;
    }

    std::size_t received = 0;
    long long notices = 0;
    bool failed = false;

private:
    const CTelnetSocket& m_socket;
};

// Pumps the loop until `wanted` bytes of text have come (false: the
// connection failed first).
bool ReceiveText(CountingOwner& owner, std::size_t wanted) {
    while (owner.received < wanted && !owner.failed) {
        PumpMessage();
    }
    return !owner.failed;
}

void BM_ReceiveReply(benchmark::State& state) {
    const auto replySize = static_cast<std::size_t>(state.range(0));
    ReplyPeer peer(replySize);
    if (!peer.Listening()) {
        state.SkipWithError("no loopback listener");
        return;
    }
    CTelnetSocket socket;
    socket.SetPort(peer.Port());
    CountingOwner owner(socket);
    if (socket.Start(1, 0, "127.0.0.1", &owner) != RC_OK || !ReceiveText(owner, 7)) {
        state.SkipWithError("no connection to the peer");
        return;
    }
    owner.notices = 0;
    for (auto _ : state) {
        owner.received = 0;
        if (socket.SendText("\r", 1) != RC_OK || !ReceiveText(owner, replySize)) {
            state.SkipWithError("the connection failed");
            break;
        }
    }
    state.counters["notices"] =
        benchmark::Counter(static_cast<double>(owner.notices), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(state.iterations() * state.range(0));
    socket.Stop(1);
}
BENCHMARK(BM_ReceiveReply)->Arg(100)->Arg(32767)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace kestrel

BENCHMARK_MAIN();
