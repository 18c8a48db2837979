#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrel {

// A text in the ANSI code page kestrel-cli reads files in, as Notepad saves
// "ANSI" text: the system's on Windows, CP932 on Linux.
std::string InAnsiCodePage(const std::string& utf8);

// How a run of kestrel-cli ended.
struct CliResult {
    bool exited = false;  // ended with an exit status (not a signal, not killed)
    int exitStatus = -1;
    int signal = 0;  // the signal that ended it, when it did not exit
    bool timedOut = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// kestrel-cli as a child process in a session of its own, so it never sees
// the terminal the tests were started from. Standard output and error are
// collected; standard input is fed from a string. With a terminal, the child
// gets a pseudo-terminal of its own as controlling terminal, which the test
// types into and reads from.
class CliProcess {
public:
    static constexpr std::chrono::seconds kLimit{60};

    CliProcess(std::vector<std::string> args, bool withTerminal);
    ~CliProcess();  // kills a child still running
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Runs to the end with `input` on standard input.
    static CliResult Run(const std::vector<std::string>& args, const std::string& input = "");

    // With a terminal: standard error goes to it as well (call before Start).
    void ErrorsToTerminal() { m_bErrorsToTerminal = true; }
    // The child starts with these limits on open files (POSIX; call before
    // Start).
    void LimitOpenFiles(unsigned long soft, unsigned long hard) {
        m_openFiles[0] = soft;
        m_openFiles[1] = hard;
    }

    bool Start(const std::string& input);
    pid_t Pid() const { return m_pid; }
    // `signal` to the child's process group, as a terminal sends Ctrl+C to
    // the program in its foreground and everything that program started
    // without a group of its own.
    bool SignalGroup(int signal) const;
    // The terminal's side of the child: what it printed there, what is typed.
    bool ReadTerminalUntil(const std::string& text,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));
    const std::string& TerminalOutput() const { return m_terminalOutput; }
    bool TypeOnTerminal(const std::string& text);
    // The terminal's width in columns, as a resized window sets it (POSIX).
    bool SetTerminalWidth(unsigned short columns);
    // Whether the terminal echoes what is typed right now.
    bool TerminalEchoes() const;

    // Waits for the child to end (killing it after kLimit) and collects its
    // output.
    CliResult Wait();

private:
    bool OpenTerminal();
    void ReadPipes(CliResult& result);

    std::vector<std::string> m_args;
    bool m_bWithTerminal;
    bool m_bErrorsToTerminal = false;
    unsigned long m_openFiles[2] = {0, 0};  // soft, hard; 0: as this process has them
    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    int m_masterFd = -1;
    int m_slaveFd = -1;
    std::string m_slaveName;
    std::string m_terminalOutput;
};

}  // namespace kestrel
