/*
 * Runs a TCP listener with one acceptor thread and one thread per connection, and collects a
 * transcript from each. Start binds and launches AcceptLoop, which hands every accepted descriptor
 * to Serve; the worker thread runs the Connection and passes its transcript to Finished, which
 * writes the file and then wakes waiters. m_mutex guards the flags, counters and lists, while
 * m_fileMutex covers only the appending. Stop is final: a later Start is refused.
 */
#include "routersim/Simulator.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "routersim/Connection.h"
#include "routersim/PrivateFile.h"
#include "routersim/Sockets.h"

namespace kestrel {

namespace routersim {
Simulator::Simulator(Scenario scenario) : m_scenario(std::move(scenario)) {}

Simulator::~Simulator() {
    Stop();
}

bool Simulator::Start(const std::string& address, int port) {
    std::lock_guard lock(m_mutex);
    // A failed Listen sets neither flag, so Start may be tried again, for example with another
    // port.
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
    int boundPort = 0;
    const int fd = sockets::Listen(address, port, &boundPort, &m_startError);
    if (fd == sockets::INVALID) {
        return false;
    }
    m_listenFd = fd;
    m_port = boundPort;
    return true;
}

void Simulator::Stop() {
    {
        // This lock must be released before the joins below: the acceptor takes m_mutex in Serve
        // and ReapFinished, and the workers take it in Finished, so joining while holding it would
        // deadlock.
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            return;
        }
        m_stopped = true;
        m_stop.Raise();
        if (m_listenFd >= 0) {
            sockets::WakeAcceptor(m_listenFd);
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
    // Closed only after the acceptor has been joined, so AcceptLoop never calls Accept on a
    // descriptor number that has been closed or reused.
    if (m_listenFd >= 0) {
        sockets::CloseListener(m_listenFd);
        m_listenFd = -1;
    }
}

void Simulator::AcceptLoop() {
    while (true) {
        int fd = sockets::INVALID;
        // m_listenFd is read without the lock: it is set before this thread starts and cleared
        // only after this thread is joined.
        const sockets::AcceptResult result = sockets::Accept(m_listenFd, &fd);
        if (result != sockets::AcceptResult::Accepted) {
            if (m_stop.Raised() || result == sockets::AcceptResult::Woken) {
                return;
            }
            if (result == sockets::AcceptResult::Transient) {
                continue;
            }
            // Retrying at once would spin while descriptors are short, so the loop pauses 10 ms
            // first; if SleepFor returns false, it ends.
            if (result == sockets::AcceptResult::OutOfResources &&
                m_stop.SleepFor(std::chrono::milliseconds(10))) {
                continue;
            }
            return;
        }
        // Ended threads are joined here, on the next accept, so they do not pile up over a long
        // run; those left at the end are joined by Stop.
        ReapFinished();
        Serve(fd);
    }
}

void Simulator::Serve(int fd) {
    std::lock_guard lock(m_mutex);
    // Checked under the mutex Stop holds while interrupting workers, so a connection is either in
    // the list for Stop to interrupt or closed here.
    if (m_stopped) {
        sockets::Close(fd, false);
        return;
    }
    ++m_accepted;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto connection = std::make_unique<Connection>(fd, m_accepted, m_scenario, m_config, m_stop);
    // The unique_ptr moves into m_workers while the thread runs, but the Connection itself stays
    // at this address, and its Worker is destroyed only after the join.
    Connection* served = connection.get();
    std::thread thread([this, served, done] {
        Finished(served->Run());
        // Set last, so that ReapFinished, which joins on the acceptor's thread, waits only for a
        // thread with nothing left to do.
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
    const int fd = OpenPrivateFileForAppend(m_scenario.transcriptFile.c_str());
    if (fd < 0) {
        return;
    }
    std::size_t written = 0;
    while (written < line.size()) {
        // A write may take only part of the line: if 4096 of 5000 bytes go out, the next call
        // starts at offset 4096 with 904 left. The lock held across the loop keeps another
        // transcript from landing between the parts.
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
            // Taken before the splice, which moves the node into `ended`; stepping from `it`
            // afterwards would walk that list instead.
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
    // The count covers all connections ended since construction, not since the last call, and the
    // predicate is tested before waiting, so those already ended satisfy it at once.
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

bool Simulator::SendsTheCloseWithTheLastText() {
    return sockets::CanHoldOutputUntilClose();
}

}  // namespace routersim

}  // namespace kestrel
