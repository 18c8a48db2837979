#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "routersim/Scenario.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace routersim {

// Many routers in one process, for runs over many addresses: one Simulator
// per address and port, each with its own running and saved state, all with
// the same scenario. "{address}" in the scenario's transcript file is
// replaced by each one's address, so each router writes a file of its own.
class SimulatorGroup {
public:
    struct Listen {
        std::string address;
        int port = 23;
    };

    // Starts one simulator per entry; false, with StartError() telling why,
    // when one cannot start (those started are stopped again). More than one
    // router sharing one transcript file is refused: their lines could mix.
    bool Start(const std::vector<Listen>& listens, const Scenario& scenario);
    void Stop();

    const std::vector<std::unique_ptr<Simulator>>& Simulators() const { return m_simulators; }
    std::size_t ConnectionCount() const;
    const std::string& StartError() const { return m_startError; }

    static std::string TranscriptFileFor(const std::string& pattern, const std::string& address);

private:
    // A listener and a connection or two per router need more descriptors
    // than the usual soft limit of 1024 allows for a thousand of them.
    static void RaiseDescriptorLimit(std::size_t routers);

    std::vector<std::unique_ptr<Simulator>> m_simulators;
    std::string m_startError;
};

}  // namespace routersim

}  // namespace kestrel
