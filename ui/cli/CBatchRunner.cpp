#include "CBatchRunner.h"

#include "CAddressResolver.h"
#include "CBatchSignals.h"
#include "CRouterProcess.h"

namespace kestrel {

CBatchRunner::CBatchRunner(const std::vector<InventoryEntry>& entries, int jobs,
                           std::string_view login, std::string_view admin)
    : m_nJobs(jobs > 0 ? static_cast<std::size_t>(jobs) : 1), m_login(login), m_admin(admin) {
    // One result per entry is made here and the vector is not resized afterwards, so indices and
    // references to it stay valid during the run.
    m_results.reserve(entries.size());
    for (const InventoryEntry& entry : entries) {
        RouterResult result;
        result.entry = entry;
        // A name's address is known once its child has looked it up.
        if (CAddressResolver::IsHostName(entry.address)) {
            result.report.host = entry.address;
        } else {
            result.report.address = entry.address;
        }
        // Set in advance, so a router whose child gives no report still has the requested settings
        // in its output.
        result.report.httpdOn = entry.httpdOn;
        result.report.upnpOn = entry.upnpOn;
        m_results.push_back(std::move(result));
    }
}

// A child still running when the run is left early is ended by its
// CRouterProcess, not orphaned.
CBatchRunner::~CBatchRunner() = default;

bool CBatchRunner::Run(const Events& events, std::string& error) {
    CBatchSignals signals;
    if (!signals.Install()) {
        error = SignalsError();
        return false;
    }
    m_pEvents = &events;
    std::size_t limit = 0;
    const std::size_t allowed = ChildrenAllowed(m_nJobs, limit);
    if (allowed < m_nJobs) {
        m_nJobs = allowed;
        if (m_pEvents->limited) {
            m_pEvents->limited(allowed, limit);
        }
    }
    while (true) {
        StartMore();
        if (m_running.empty() && (m_nNext == m_results.size() || Stopping())) {
            break;
        }
        Wait();
        OnSignals(signals);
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
        // Set before the attempt, so a failed start counts as a router that was tried. It takes no
        // slot, and the loop goes on to the next entry.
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

// Ctrl+C, SIGTERM and SIGHUP all count alike: the first stops the
// starting of routers and lets the running ones finish, the second ends
// them, a third kills them.
void CBatchRunner::OnSignals(CBatchSignals& signals) {
    const CBatchSignals::Received received = signals.Take();
    const int stops = received.interrupts + received.terminations;
    if (stops > 0 && m_nStopSignal == 0) {
        m_nStopSignal = received.first;
    }
    for (int i = 0; i < stops; ++i) {
        ++m_nStops;
        if (m_nStops == 1) {
            if (m_pEvents->stopping) {
                m_pEvents->stopping(m_running.size());
            }
        } else if (m_nStops == 2) {
            if (m_pEvents->ending) {
                m_pEvents->ending(m_running.size());
            }
            EndAll(false);
        } else {
            EndAll(true);
        }
    }
}

void CBatchRunner::CompleteFinished() {
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (!it->process->Done()) {
            ++it;
            continue;
        }
        // Taken out of the list before Complete, so RunningCount in the finished event leaves this
        // child out.
        Running finished = std::move(*it);
        it = m_running.erase(it);
        Complete(finished);
    }
}

void CBatchRunner::Complete(Running& running) {
    RouterResult& result = m_results[running.index];
    const CRouterProcess& process = *running.process;
    RecordHowItEnded(process, result);
    result.reported = process.Report().Read(result.report);
    if (m_pEvents->finished) {
        m_pEvents->finished(running.index);
    }
}

}  // namespace kestrel
