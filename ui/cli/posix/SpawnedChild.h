#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "CRouterProcess.h"

namespace kestrel {

// The child on POSIX: started with posix_spawn in a process group of its
// own, its report pipe watched by the batch run's poll(), its end collected
// here with waitpid(). One still running when it is destroyed is killed and
// collected, not orphaned.
struct CRouterProcess::System {
    // What the child writes back goes into `report`.
    explicit System(CChildReport& report) : m_report(report) {}
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    bool Start(const std::vector<std::string>& arguments, std::string_view passwords,
               std::string& error);

    pid_t Pid() const { return m_pid; }
    // The report pipe, -1 once it has ended.
    int OutputFd() const { return m_outFd; }
    // Reads what the pipe has; closes it at its end.
    void ReadOutput();
    void Signal(int signal);

    // Collects the child's end once it has come, whether or not its SIGCHLD
    // came through alone.
    bool Done();
    int WaitStatus() const { return m_nWaitStatus; }
    bool Signalled() const { return m_bSignalled; }

private:
    static bool SendPasswords(int fd, std::string_view passwords);
    // Called with the status waitpid() gave for the child; reads the rest of
    // the pipe, which has ended with the child.
    void Exited(int waitStatus);
    void CloseOutput();

    CChildReport& m_report;

    pid_t m_pid = -1;
    int m_outFd = -1;
    bool m_bExited = false;
    int m_nWaitStatus = 0;
    bool m_bSignalled = false;  // this program sent it a signal
};

}  // namespace kestrel
