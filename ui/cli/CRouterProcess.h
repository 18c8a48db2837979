#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

struct InventoryEntry;

// One router of a batch run: this same program run as a child with
//   --address=A --httpd X --upnp Y --port N --password-file - --json
// so it does exactly what a single run would. The two passwords go down a
// pipe to its standard input (never its arguments or environment); its
// standard output, the JSON report, comes back through another pipe; its
// standard error, the dialog's messages as text, is dropped (the report
// carries them). The child gets a process group of its own, so a Ctrl+C on
// the terminal reaches only this program, which decides what the child is
// told.
class CRouterProcess {
public:
    // More than any report holds; the rest would be dropped.
    static constexpr std::size_t kMaxOutput = 64 * 1024;

    CRouterProcess() = default;
    ~CRouterProcess();
    CRouterProcess(const CRouterProcess&) = delete;
    CRouterProcess& operator=(const CRouterProcess&) = delete;

    // False, with `error` telling why, when the child could not be started.
    bool Start(const InventoryEntry& entry, std::string_view login, std::string_view admin,
               std::string& error);

    pid_t Pid() const { return m_pid; }
    // The report pipe, -1 once it has ended.
    int OutputFd() const { return m_outFd; }
    // Reads what the pipe has; closes it at its end.
    void ReadOutput();
    // Called with the status waitpid() gave for Pid(); reads the rest of the
    // pipe, which has ended with the child.
    void Exited(int waitStatus);
    void Signal(int signal);

    bool Done() const { return m_bExited && m_outFd < 0; }
    const std::string& Output() const { return m_strOutput; }
    bool OutputCut() const { return m_bOutputCut; }
    int WaitStatus() const { return m_nWaitStatus; }
    bool Signalled() const { return m_bSignalled; }

private:
    bool SendPasswords(int fd, std::string_view login, std::string_view admin);
    void CloseOutput();

    pid_t m_pid = -1;
    int m_outFd = -1;
    bool m_bExited = false;
    int m_nWaitStatus = 0;
    bool m_bSignalled = false;  // this program sent it a signal
    std::string m_strOutput;
    bool m_bOutputCut = false;
};
