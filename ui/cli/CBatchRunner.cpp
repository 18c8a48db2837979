#include "CBatchRunner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "CBatchSignals.h"
#include "CReportReader.h"
#include "CRouterProcess.h"

CBatchRunner::CBatchRunner(const std::vector<InventoryEntry>& entries, int jobs,
                           std::string_view login, std::string_view admin)
    : m_nJobs(jobs > 0 ? static_cast<std::size_t>(jobs) : 1), m_login(login), m_admin(admin) {
    m_results.reserve(entries.size());
    for (const InventoryEntry& entry : entries) {
        RouterResult result;
        result.entry = entry;
        result.report.address = entry.address;
        result.report.httpdOn = entry.httpdOn;
        result.report.upnpOn = entry.upnpOn;
        m_results.push_back(std::move(result));
    }
}

// A child still running when the run is left early is ended, not orphaned.
CBatchRunner::~CBatchRunner() {
    for (Running& running : m_running) {
        running.process->Signal(SIGKILL);
        (void)::waitpid(running.process->Pid(), nullptr, 0);
    }
}

bool CBatchRunner::Run(const Events& events, std::string& error) {
    CBatchSignals signals;
    if (!signals.Install()) {
        error = std::string("cannot watch for signals: ") + std::strerror(errno);
        return false;
    }
    m_pEvents = &events;
    while (true) {
        StartMore();
        if (m_running.empty() && (m_nNext == m_results.size() || Stopping())) {
            break;
        }
        Wait(signals);
        OnSignals(signals);
        Reap();
        CompleteFinished();
        if (m_pEvents->tick) {
            m_pEvents->tick();
        }
    }
    m_pEvents = nullptr;
    return true;
}

void CBatchRunner::StartMore() {
    while (!Stopping() && m_running.size() < m_nJobs && m_nNext < m_results.size()) {
        const std::size_t index = m_nNext++;
        RouterResult& result = m_results[index];
        result.started = true;
        auto process = std::make_unique<CRouterProcess>();
        if (!process->Start(result.entry, m_login, m_admin, result.startError)) {
            if (m_pEvents->finished) {
                m_pEvents->finished(index);
            }
            continue;
        }
        m_running.push_back(Running{index, std::move(process)});
    }
}

// Until a report pipe has something, a signal arrives, or the next tick.
void CBatchRunner::Wait(CBatchSignals& signals) {
    std::vector<pollfd> watched;
    watched.reserve(m_running.size() + 1);
    watched.push_back({signals.Fd(), POLLIN, 0});
    std::vector<CRouterProcess*> owners;
    owners.reserve(m_running.size());
    for (Running& running : m_running) {
        if (running.process->OutputFd() >= 0) {
            watched.push_back({running.process->OutputFd(), POLLIN, 0});
            owners.push_back(running.process.get());
        }
    }
    if (::poll(watched.data(), watched.size(), kTickMs) <= 0) {
        return;
    }
    for (std::size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents != 0) {
            owners[i - 1]->ReadOutput();
        }
    }
}

void CBatchRunner::OnSignals(CBatchSignals& signals) {
    const CBatchSignals::Received received = signals.Take();
    if (received.terminate != 0 && m_nTerminateSignal == 0) {
        m_nTerminateSignal = received.terminate;
        if (m_pEvents->ending) {
            m_pEvents->ending(m_running.size());
        }
        SignalAll(SIGTERM);
    }
    for (int i = 0; i < received.interrupts; ++i) {
        ++m_nInterrupts;
        if (m_nInterrupts == 1 && m_nTerminateSignal == 0) {
            if (m_pEvents->stopping) {
                m_pEvents->stopping(m_running.size());
            }
        } else if (m_nInterrupts == 2 && m_nTerminateSignal == 0) {
            if (m_pEvents->ending) {
                m_pEvents->ending(m_running.size());
            }
            SignalAll(SIGTERM);
        } else if (m_nInterrupts > 2) {
            SignalAll(SIGKILL);
        }
    }
}

// Every child that has ended, whether or not its SIGCHLD came through alone.
void CBatchRunner::Reap() {
    int status = 0;
    pid_t pid = 0;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0 || (pid < 0 && errno == EINTR)) {
        for (Running& running : m_running) {
            if (running.process->Pid() == pid) {
                running.process->Exited(status);
                break;
            }
        }
    }
}

void CBatchRunner::CompleteFinished() {
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (!it->process->Done()) {
            ++it;
            continue;
        }
        Running finished = std::move(*it);
        it = m_running.erase(it);
        Complete(finished);
    }
}

void CBatchRunner::Complete(Running& running) {
    RouterResult& result = m_results[running.index];
    const CRouterProcess& process = *running.process;
    const int status = process.WaitStatus();
    result.exited = WIFEXITED(status);
    result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.killedOnRequest = process.Signalled();
    result.reported = !process.OutputCut() && CReportReader::Read(process.Output(), result.report);
    if (m_pEvents->finished) {
        m_pEvents->finished(running.index);
    }
}

void CBatchRunner::SignalAll(int signal) {
    for (Running& running : m_running) {
        running.process->Signal(signal);
    }
}
