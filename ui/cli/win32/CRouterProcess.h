#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

struct InventoryEntry;

// One router of a batch run on Windows: this same program (its module's
// path) started with
//   --address=A --httpd X --upnp Y --port N --password-file - --json
// so it does exactly what a single run would. The two passwords go down a
// pipe to its standard input (never its command line or environment); its
// standard output, the JSON report, is read by a thread of its own until
// the pipe ends, which then waits for the process and tells the run
// (CBatchSignals::ChildEnded); its standard error is dropped (the report
// carries the messages). The child is in a process group of its own, so a
// Ctrl+C on the console reaches only this program.
class CRouterProcess {
public:
    // More than any report holds; the rest would be dropped.
    static constexpr std::size_t kMaxOutput = 64 * 1024;
    // The exit code of a child this program ended.
    static constexpr unsigned kEndedCode = 130;

    CRouterProcess() = default;
    ~CRouterProcess();  // ends a child still running
    CRouterProcess(const CRouterProcess&) = delete;
    CRouterProcess& operator=(const CRouterProcess&) = delete;

    // False, with `error` telling why, when the child could not be started.
    bool Start(const InventoryEntry& entry, std::string_view login, std::string_view admin,
               std::string& error);

    // Ends the child (TerminateProcess).
    void End();

    // The report has been read to its end and the process has ended.
    bool Done() const { return m_bDone; }
    // Valid once Done().
    const std::string& Output() const { return m_strOutput; }
    bool OutputCut() const { return m_bOutputCut; }
    unsigned long ExitCode() const { return m_nExitCode; }
    bool Ended() const { return m_bEnded; }  // this program ended it

private:
    void ReadUntilExit(void* pipe);

    void* m_hProcess = nullptr;
    std::thread m_reader;
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bEnded{false};
    unsigned long m_nExitCode = 0;
    std::string m_strOutput;
    bool m_bOutputCut = false;
};
