#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// A program the test starts and ends: its own process group, what it prints
// appended to a log file, a few variables added to the test's environment.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // `environment` holds "NAME=value" entries that replace or add to the
    // test's own. `keepOpen` is a descriptor the child inherits (-1: none).
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& logFile, int keepOpen = -1);
    bool Running();
    pid_t Pid() const { return m_pid; }

    // The exit status once the child has exited by itself within `limit`;
    // nothing when it was still running (it is killed then) or died of a
    // signal.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    void Kill();

    // Runs a program to its end (killed after `limit`) and returns its
    // standard output; nothing unless it exited with status 0.
    static std::optional<std::string> Output(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& environment,
                                             std::chrono::milliseconds limit);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;  // the raw wait status, once reaped
};

}  // namespace kestrel
