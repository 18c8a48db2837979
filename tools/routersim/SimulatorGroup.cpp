/*
 * Starts one Simulator per listen entry from a shared scenario and treats them as a unit. Start
 * works through the entries in order, giving each router its own transcript name, and the first
 * failure stops those already running. Stopped simulators stay in the list, so their counts and
 * transcripts can still be read.
 */
#include "routersim/SimulatorGroup.h"

#include <sys/resource.h>

#include <set>

namespace kestrel {

namespace routersim {
namespace {

constexpr const char* kAddressField = "{address}";

}  // namespace

bool SimulatorGroup::Start(const std::vector<Listen>& listens, const Scenario& scenario) {
    RaiseDescriptorLimit(listens.size());
    std::set<std::string> files;
    for (const Listen& listen : listens) {
        Scenario own = scenario;
        own.transcriptFile = TranscriptFileFor(scenario.transcriptFile, listen.address);
        // Two entries with the same address but different ports expand to the same name and are
        // refused here, even with the field in the pattern. Empty names are exempt because nothing
        // is written.
        if (!own.transcriptFile.empty() && !files.insert(own.transcriptFile).second) {
            m_startError = "several routers would write " + own.transcriptFile + "; put " +
                           kAddressField + " in the transcript's name";
            Stop();
            return false;
        }
        auto simulator = std::make_unique<Simulator>(own);
        if (!simulator->Start(listen.address, listen.port)) {
            m_startError = simulator->StartError();
            Stop();
            return false;
        }
        m_simulators.push_back(std::move(simulator));
    }
    return true;
}

void SimulatorGroup::Stop() {
    for (auto& simulator : m_simulators) {
        simulator->Stop();
    }
}

std::size_t SimulatorGroup::ConnectionCount() const {
    std::size_t count = 0;
    for (const auto& simulator : m_simulators) {
        count += simulator->ConnectionCount();
    }
    return count;
}

std::string SimulatorGroup::TranscriptFileFor(const std::string& pattern,
                                              const std::string& address) {
    std::string file = pattern;
    const std::string field = kAddressField;
    // The search resumes after the inserted text, so an address is never expanded again:
    // "{address}/{address}.log" with "x" gives "x/x.log".
    for (std::size_t at = file.find(field); at != std::string::npos;
         at = file.find(field, at + address.size())) {
        file.replace(at, field.size(), address);
    }
    return file;
}

void SimulatorGroup::RaiseDescriptorLimit(std::size_t routers) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    // For 1000 routers this is 4064. A soft limit of 1024 is raised to that, or to the hard limit
    // if that is lower; a higher soft limit is left alone.
    const rlim_t wanted = static_cast<rlim_t>(routers) * 4 + 64;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace routersim

}  // namespace kestrel
