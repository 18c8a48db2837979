// The batch run on Windows: the same order, limits and Ctrl+C handling as
// the POSIX run, with the children's ends told by their reader threads and
// Ctrl+C by the console's control handler, both through the one event of
// CBatchSignals, which the run waits on (no polling). A second Ctrl+C, or a
// closed console, ends the running children with TerminateProcess, as does
// leaving the run early. (A job object that would end them with this
// program made some children's connections fail under Wine 8; not used.)
#include "CBatchRunner.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <signal.h>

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

// A child still running when the run is left early is ended (by its
// CRouterProcess), not orphaned.
CBatchRunner::~CBatchRunner() {
    m_running.clear();
}

bool CBatchRunner::Run(const Events& events, std::string& error) {
    CBatchSignals signals;
    if (!signals.Install()) {
        error = "cannot watch for Ctrl+C (Windows error " + std::to_string(::GetLastError()) + ")";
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

// Until a child has ended, Ctrl+C arrives, or the next tick.
void CBatchRunner::Wait(CBatchSignals& signals) {
    (void)::WaitForSingleObject(static_cast<HANDLE>(signals.Event()), kTickMs);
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
        }
    }
}

// The reader threads wait for their processes; nothing to collect here.
void CBatchRunner::Reap() {}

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

// A child this program ended counts as ended by a signal, as on the other
// systems, whatever exit code TerminateProcess left.
void CBatchRunner::Complete(Running& running) {
    RouterResult& result = m_results[running.index];
    const CRouterProcess& process = *running.process;
    const bool ended = process.Ended() && process.ExitCode() == CRouterProcess::kEndedCode;
    result.exited = !ended;
    result.exitStatus = ended ? -1 : static_cast<int>(process.ExitCode());
    result.signal = ended ? SIGTERM : 0;
    result.killedOnRequest = process.Ended();
    result.reported = !process.OutputCut() && CReportReader::Read(process.Output(), result.report);
    if (m_pEvents->finished) {
        m_pEvents->finished(running.index);
    }
}

// Every running child is ended, whichever signal the POSIX run would send.
void CBatchRunner::SignalAll(int /*signal*/) {
    for (Running& running : m_running) {
        running.process->End();
    }
}
