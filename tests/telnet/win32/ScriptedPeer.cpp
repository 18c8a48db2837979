// The scripted peer on Winsock, for the transport tests of the Windows
// build: the same script steps as on the other systems. Socket handles are
// kept in the int members (they fit in 32 bits on 64-bit Windows).
#include "ScriptedPeer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// Bounds one wait, not a whole step: Read starts a new wait for each piece that arrives.
constexpr int STEP_TIMEOUT_MS = 10000;
constexpr int POLL_SLICE_MS = 20;

// Unwinds a script from inside any waiting step; Main catches it and keeps its text as the
// failure.
struct PeerStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An int of -1 widens to INVALID_SOCKET, so the "no socket" value survives the round trip.
SOCKET Native(int handle) {
    return static_cast<SOCKET>(handle);
}

void CloseSocket(int handle) {
    ::closesocket(Native(handle));
}

bool StartWinsock() {
    // The static runs WSAStartup once per process, even with several peers, and later calls get
    // the remembered result.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

ScriptedPeer::ScriptedPeer(const std::string& address, int port, int backlog) {
    if (!StartWinsock()) {
        throw std::runtime_error("Winsock is not available");
    }
    m_hListen = static_cast<int>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const BOOL one = TRUE;
    ::setsockopt(Native(m_hListen), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
                 sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<u_short>(port));
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (::bind(Native(m_hListen), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(Native(m_hListen), backlog) != 0) {
        throw std::runtime_error("peer cannot listen on " + address);
    }
    // With port 0 the system picks a free port at bind, so the real number has to be read back
    // here.
    int length = sizeof local;
    ::getsockname(Native(m_hListen), reinterpret_cast<sockaddr*>(&local), &length);
    m_nPort = ntohs(local.sin_port);
}

ScriptedPeer::~ScriptedPeer() {
    {
        // Setting the flag under the mutex keeps WaitForSignal from missing the wake-up between
        // its check and its sleep.
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        // The script thread uses both sockets, so it must have ended before they are closed.
        m_thread.join();
    }
    if (m_hConnection >= 0) {
        CloseSocket(m_hConnection);
    }
    CloseSocket(m_hListen);
}

void ScriptedPeer::Run(Script script) {
    // The thread owns the script through the closure, so the reference passed to Main stays valid
    // until Main returns.
    m_thread = std::thread([this, script = std::move(script)] { Main(script); });
}

void ScriptedPeer::Main(const Script& script) {
    try {
        AcceptOne();
        script(*this);
        Finish("");
    } catch (const std::exception& e) {
        Finish(e.what());
    }
}

// Failure and finished flag change under one lock: whoever sees the peer finished also sees its
// final failure, empty on success.
void ScriptedPeer::Finish(const std::string& failure) {
    {
        std::lock_guard lock(m_mutex);
        m_failure = failure;
        m_bFinished = true;
    }
    m_changed.notify_all();
}

void ScriptedPeer::Signal() {
    {
        std::lock_guard lock(m_mutex);
        // A count, not a flag: a signal given before the script waits is kept, and two signals
        // release two waits.
        ++m_nSignals;
    }
    m_changed.notify_all();
}

bool ScriptedPeer::WaitUntilFinished(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_bFinished; });
}

bool ScriptedPeer::Finished() const {
    std::lock_guard lock(m_mutex);
    return m_bFinished;
}

std::string ScriptedPeer::Received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::string ScriptedPeer::Failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

// Waits in short slices so that the destructor can stop the script.
void ScriptedPeer::WaitReadable(int fd) {
    // 10000 / 20 gives up to 500 polls, with the stop flag checked before each one.
    for (int waited = 0; waited < STEP_TIMEOUT_MS; waited += POLL_SLICE_MS) {
        {
            std::lock_guard lock(m_mutex);
            if (m_bStopping) {
                throw PeerStopped("peer stopped");
            }
        }
        WSAPOLLFD p{Native(fd), POLLRDNORM, 0};
        // A closed or broken connection also counts as ready; the recv that follows then reports
        // it.
        if (::WSAPoll(&p, 1, POLL_SLICE_MS) > 0) {
            return;
        }
    }
    throw PeerStopped("peer timed out");
}

void ScriptedPeer::AcceptOne() {
    WaitReadable(m_hListen);
    const SOCKET accepted = ::accept(Native(m_hListen), nullptr, nullptr);
    m_hConnection = accepted == INVALID_SOCKET ? -1 : static_cast<int>(accepted);
    if (m_hConnection < 0) {
        throw PeerStopped("accept failed");
    }
}

void ScriptedPeer::Send(const std::string& bytes) {
    (void)::send(Native(m_hConnection), bytes.data(), static_cast<int>(bytes.size()), 0);
}

std::string ScriptedPeer::Read(std::size_t count) {
    std::string got;
    while (got.size() < count) {
        WaitReadable(m_hConnection);
        char buffer[256];
        // Asks for no more than is missing, so later bytes stay for the next step: Read(300) takes
        // at most 256, then the remaining 44.
        const std::size_t want = std::min(sizeof buffer, count - got.size());
        const int n = ::recv(Native(m_hConnection), buffer, static_cast<int>(want), 0);
        if (n <= 0) {
            throw PeerStopped("client closed before " + std::to_string(count) + " bytes came");
        }
        got.append(buffer, static_cast<std::size_t>(n));
        // Locked only after recv and released at the end of each round, because WaitReadable takes
        // the same mutex.
        std::lock_guard lock(m_mutex);
        m_received.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void ScriptedPeer::ReadToEnd() {
    for (;;) {
        WaitReadable(m_hConnection);
        char buffer[256];
        const int n = ::recv(Native(m_hConnection), buffer, sizeof buffer, 0);
        // An orderly close and a reset both end the reading normally; a silent client makes
        // WaitReadable throw instead.
        if (n <= 0) {
            return;
        }
        std::lock_guard lock(m_mutex);
        m_received.append(buffer, static_cast<std::size_t>(n));
    }
}

void ScriptedPeer::WaitForSignal() {
    std::unique_lock lock(m_mutex);
    const bool signalled = m_changed.wait_for(lock, std::chrono::milliseconds(STEP_TIMEOUT_MS),
                                              [this] { return m_nSignals > 0 || m_bStopping; });
    // Stopping wins even when a signal is pending, so the destructor's join is not held up by
    // further steps.
    if (!signalled || m_bStopping) {
        throw PeerStopped("no signal came");
    }
    --m_nSignals;
}

void ScriptedPeer::Close() {
    CloseSocket(m_hConnection);
    // Tells the destructor that there is no connection left to close.
    m_hConnection = -1;
}

void ScriptedPeer::Reset() {
    // Linger on with zero seconds makes closesocket drop unsent data and reset the connection, so
    // the client sees an error instead of a normal end.
    const linger abortive{1, 0};
    ::setsockopt(Native(m_hConnection), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&abortive), sizeof abortive);
    Close();
}
