#include "routersim/Simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "routersim/Connection.h"

namespace routersim {
namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// accept() failures that concern one incoming connection, not the listener.
bool IsTransientAcceptError(int error) {
    return error == EINTR || error == ECONNABORTED || error == EPROTO || error == EPERM;
}

// Out of descriptors or memory: waiting a little may help.
bool IsResourceAcceptError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

Simulator::Simulator(Scenario scenario) : m_scenario(std::move(scenario)) {}

Simulator::~Simulator() {
    Stop();
}

bool Simulator::Start(const std::string& address, int port) {
    std::lock_guard lock(m_mutex);
    if (m_started || m_stopped) {
        m_startError = "the simulator has already been started";
        return false;
    }
    if (!Listen(address, port)) {
        return false;
    }
    m_started = true;
    m_acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

bool Simulator::Listen(const std::string& address, int port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    if (port < 0 || port > 65535 ||
        ::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
        m_startError = "not an IPv4 address and port: " + address + ":" + std::to_string(port);
        return false;
    }
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_startError = SystemError("socket");
        return false;
    }
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof socketAddress;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0) {
        m_startError = SystemError("cannot listen on " + address + ":" + std::to_string(port));
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_port = ntohs(socketAddress.sin_port);
    return true;
}

void Simulator::Stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            return;
        }
        m_stopped = true;
        m_stop.Raise();
        if (m_listenFd >= 0) {
            (void)::shutdown(m_listenFd, SHUT_RDWR);  // wakes accept()
        }
        for (Worker& worker : m_workers) {
            worker.connection->Interrupt();
        }
    }
    // No connection is added once m_stopped is set, so after the acceptor
    // has ended the list is complete.
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.splice(workers.end(), m_workers);
    }
    for (Worker& worker : workers) {
        worker.thread.join();
    }
    std::lock_guard lock(m_mutex);
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

void Simulator::AcceptLoop() {
    while (true) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (m_stop.Raised()) {
                return;
            }
            if (IsTransientAcceptError(error)) {
                continue;
            }
            if (IsResourceAcceptError(error) && m_stop.SleepFor(std::chrono::milliseconds(10))) {
                continue;
            }
            return;
        }
        ReapFinished();
        Serve(fd);
    }
}

void Simulator::Serve(int fd) {
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        ::close(fd);
        return;
    }
    ++m_accepted;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto connection = std::make_unique<Connection>(fd, m_accepted, m_scenario, m_config, m_stop);
    Connection* served = connection.get();
    std::thread thread([this, served, done] {
        Finished(served->Run());
        done->store(true);
    });
    m_workers.push_back(Worker{std::move(connection), std::move(thread), std::move(done)});
}

void Simulator::Finished(Transcript transcript) {
    // The file first: whoever sees the connection finished can read it there.
    AppendToFile(transcript);
    {
        std::lock_guard lock(m_mutex);
        m_finished.push_back(std::move(transcript));
    }
    m_finishedChanged.notify_all();
}

void Simulator::AppendToFile(const Transcript& transcript) {
    if (m_scenario.transcriptFile.empty()) {
        return;
    }
    const std::string line = ToJson(transcript) + '\n';
    std::lock_guard lock(m_fileMutex);
    // The transcript records the passwords typed, so a new file is readable
    // by its owner only; an existing one keeps the mode it was given.
    const int fd = ::open(m_scenario.transcriptFile.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return;
    }
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void Simulator::ReapFinished() {
    std::list<Worker> ended;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            auto next = std::next(it);
            if (it->done->load()) {
                ended.splice(ended.end(), m_workers, it);
            }
            it = next;
        }
    }
    for (Worker& worker : ended) {
        worker.thread.join();
    }
}

int Simulator::Port() const {
    std::lock_guard lock(m_mutex);
    return m_port;
}

std::string Simulator::StartError() const {
    std::lock_guard lock(m_mutex);
    return m_startError;
}

bool Simulator::WaitForFinishedConnections(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_finishedChanged.wait_for(lock, timeout, [&] { return m_finished.size() >= count; });
}

std::vector<Transcript> Simulator::Transcripts() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::size_t Simulator::ConnectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

RouterState Simulator::Running() const {
    return m_config.Running();
}

RouterState Simulator::Saved() const {
    return m_config.Saved();
}

}  // namespace routersim
