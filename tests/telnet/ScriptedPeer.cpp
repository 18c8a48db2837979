#include "ScriptedPeer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace kestrel {

namespace {

constexpr int STEP_TIMEOUT_MS = 10000;
constexpr int POLL_SLICE_MS = 20;

struct PeerStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

ScriptedPeer::ScriptedPeer(const std::string& address, int port, int backlog)
    : m_listener(PeerSocket::Listen(address, port, backlog)), m_nPort(m_listener.LocalPort()) {}

// The sockets close after the script's thread has ended.
ScriptedPeer::~ScriptedPeer() {
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ScriptedPeer::Run(Script script) {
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
void ScriptedPeer::WaitReadable(const PeerSocket& socket) {
    for (int waited = 0; waited < STEP_TIMEOUT_MS; waited += POLL_SLICE_MS) {
        {
            std::lock_guard lock(m_mutex);
            if (m_bStopping) {
                throw PeerStopped("peer stopped");
            }
        }
        if (socket.WaitReadable(POLL_SLICE_MS)) {
            return;
        }
    }
    throw PeerStopped("peer timed out");
}

void ScriptedPeer::AcceptOne() {
    WaitReadable(m_listener);
    m_connection = m_listener.Accept();
    if (!m_connection.IsOpen()) {
        throw PeerStopped("accept failed");
    }
}

void ScriptedPeer::Record(const char* bytes, std::ptrdiff_t count) {
    std::lock_guard lock(m_mutex);
    m_received.append(bytes, static_cast<std::size_t>(count));
}

void ScriptedPeer::Send(const std::string& bytes) {
    m_connection.Send(bytes);
}

std::string ScriptedPeer::Read(std::size_t count) {
    std::string got;
    while (got.size() < count) {
        WaitReadable(m_connection);
        char buffer[256];
        const std::size_t want = std::min(sizeof buffer, count - got.size());
        const std::ptrdiff_t n = m_connection.Receive(buffer, want);
        if (n <= 0) {
            throw PeerStopped("client closed before " + std::to_string(count) + " bytes came");
        }
        got.append(buffer, static_cast<std::size_t>(n));
        Record(buffer, n);
    }
    return got;
}

void ScriptedPeer::ReadToEnd() {
    for (;;) {
        WaitReadable(m_connection);
        char buffer[256];
        const std::ptrdiff_t n = m_connection.Receive(buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        Record(buffer, n);
    }
}

std::string ScriptedPeer::ReadUntilQuiet(int quietMs) {
    std::string got;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(STEP_TIMEOUT_MS);
    while (std::chrono::steady_clock::now() < deadline && m_connection.WaitReadable(quietMs)) {
        char buffer[256];
        const std::ptrdiff_t n = m_connection.Receive(buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
        Record(buffer, n);
    }
    return got;
}

void ScriptedPeer::WaitForSignal() {
    std::unique_lock lock(m_mutex);
    const bool signalled = m_changed.wait_for(lock, std::chrono::milliseconds(STEP_TIMEOUT_MS),
                                              [this] { return m_nSignals > 0 || m_bStopping; });
    if (!signalled || m_bStopping) {
        throw PeerStopped("no signal came");
    }
    --m_nSignals;
}

void ScriptedPeer::Close() {
    m_connection.Close();
}

void ScriptedPeer::Reset() {
    m_connection.Reset();
}

}  // namespace kestrel
