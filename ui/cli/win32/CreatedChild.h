#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CRouterProcess.h"

namespace kestrel {

// The child on Windows: this program's module started with CreateProcessW
// in a process group of its own. Its report is read by a thread of its own
// until the pipe ends, which then waits for the process and tells the run
// (NotifyChildEnded, ConsoleEvents.h).
struct CRouterProcess::System {
    // The exit code of a child this program ended.
    static constexpr unsigned kEndedCode = 130;

    // What the child writes back goes into `report`.
    explicit System(CChildReport& report) : m_report(report) {}
    ~System();  // ends a child still running
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    bool Start(const std::vector<std::string>& arguments, std::string_view passwords,
               std::string& error);

    // Ends the child (TerminateProcess) unless it has ended or been ended.
    void End();

    bool Done() const { return m_bDone; }
    // Valid once Done().
    unsigned long ExitCode() const { return m_nExitCode; }
    bool Ended() const { return m_bEnded; }  // this program ended it

private:
    void ReadUntilExit(void* pipe);

    // Written by the reader thread, read once Done().
    CChildReport& m_report;

    void* m_hProcess = nullptr;
    std::thread m_reader;
    std::atomic<bool> m_bDone{false};
    std::atomic<bool> m_bEnded{false};
    unsigned long m_nExitCode = 0;
};

}  // namespace kestrel
