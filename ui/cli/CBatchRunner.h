#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BatchResult.h"
#include "CInventory.h"

namespace kestrel {

class CBatchSignals;
class CRouterProcess;

// Runs the routers of an inventory, each in a child process of its own (see
// CRouterProcess), at most `jobs` at once, in the inventory's order, and
// collects how each ended. It waits in poll() for the children's reports,
// their ends and the signals, so a thousand routers cost no more threads
// than one.
//
// Ctrl+C (SIGINT), SIGTERM or SIGHUP stops the starting of routers; the
// running ones finish, since a setting half-sent is worse than waiting a few
// seconds. A second of any of them ends the running children (SIGTERM), each
// of which reports how far it got; a third kills them.
class CBatchRunner {
public:
    struct Events {
        std::function<void(std::size_t index)> finished;  // Results()[index] is complete
        std::function<void()> tick;                       // a few times a second
        // The first Ctrl+C, and a request to end the running ones.
        std::function<void(std::size_t running)> stopping;
        std::function<void(std::size_t running)> ending;
        // Fewer run at once than asked: the open-file limit allows no more.
        std::function<void(std::size_t jobs, std::size_t openFileLimit)> limited;
    };

    CBatchRunner(const std::vector<InventoryEntry>& entries, int jobs, std::string_view login,
                 std::string_view admin);
    ~CBatchRunner();
    CBatchRunner(const CBatchRunner&) = delete;
    CBatchRunner& operator=(const CBatchRunner&) = delete;

    // False, with `error` telling why, when the run could not begin.
    bool Run(const Events& events, std::string& error);

    const std::vector<RouterResult>& Results() const { return m_results; }
    bool Interrupted() const { return m_nStops > 0; }
    // The signal that stopped the run first (SIGINT, SIGTERM, SIGHUP) or 0.
    int StoppedBy() const { return m_nStopSignal; }
    std::size_t RunningCount() const { return m_running.size(); }

private:
    struct Running {
        std::size_t index;
        std::unique_ptr<CRouterProcess> process;
    };

    void StartMore();
    void OnSignals(CBatchSignals& signals);
    void CompleteFinished();
    void Complete(Running& running);

    // The system's own (posix/CBatchRunner.cpp, win32/CBatchRunner.cpp):
    // how the run waits for its children and the signals, how it tells them
    // to end, and how one ended. Nothing else differs: a child's end is
    // collected by its CRouterProcess.
    // For a child's report or end, or what the installed CBatchSignals tells.
    void Wait();
    // The running children are asked to end, or with `force` made to.
    void EndAll(bool force);
    static std::string SignalsError();
    // At most `wanted`, as many children as the system lets run at once,
    // after raising what limits them as far as it goes; `limit` is told the
    // limit that decided it.
    static std::size_t ChildrenAllowed(std::size_t wanted, std::size_t& limit);
    static void RecordHowItEnded(const CRouterProcess& process, RouterResult& result);
    bool Stopping() const { return m_nStops > 0; }

    static constexpr int kTickMs = 250;

    std::vector<RouterResult> m_results;
    std::size_t m_nJobs;
    std::string_view m_login;
    std::string_view m_admin;
    const Events* m_pEvents = nullptr;
    std::size_t m_nNext = 0;
    std::list<Running> m_running;
    int m_nStops = 0;       // signals that stop the run, of any kind
    int m_nStopSignal = 0;  // the first of them
};

}  // namespace kestrel
