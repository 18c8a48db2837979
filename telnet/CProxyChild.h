#pragma once

#include <string>
#include <vector>

namespace kestrel {

// A helper program this one starts and owns: a proxy command whose standard
// input and output carry a connection, or a long-lived helper such as an SSH
// control master. It runs in a process group of its own (a Ctrl+C at the
// terminal is this program's to handle), ends when this program dies, and
// its standard error goes to a private file whose last line can be told.
// Destroying the object ends the group and reaps the child, so no helper
// outlives its owner.
//
// POSIX only for now (posix/CProxyChild.cpp); on Windows IsSupported() is
// false and nothing starts (win32/CProxyChild.cpp).
class CProxyChild {
public:
    static bool IsSupported();

    CProxyChild() = default;
    ~CProxyChild();
    CProxyChild(const CProxyChild&) = delete;
    CProxyChild& operator=(const CProxyChild&) = delete;

    // Runs "/bin/sh -c command" with its standard input and output one end
    // of a connected stream socket; ourEnd is the other end, non-blocking
    // and closed on exec. False with an errno value when it cannot start.
    bool StartConnected(const std::string& command, int& ourEnd, int& error);
    // Runs a program (looked up in PATH) with standard input and output on
    // /dev/null.
    bool StartDetached(const std::vector<std::string>& arguments, int& error);

    bool IsRunning() const { return m_pid > 0; }
    // True once the child has ended (it is reaped then); it does not wait.
    bool HasEnded();
    // Waits up to graceMs for the child to end on its own (its connection
    // closed, or told to end by other means), then ends its group with
    // SIGTERM and, a moment later, SIGKILL. Returns at once when it is not
    // running.
    void Stop(int graceMs);
    // The last non-empty line of what it wrote on standard error, control
    // characters dropped; at most a few hundred bytes.
    std::string LastErrorLine() const;

private:
    bool Spawn(const std::vector<std::string>& arguments, int inFd, int outFd, int& error);
    bool WaitFor(int milliseconds);

    int m_pid = -1;
    int m_errFd = -1;  // the private file of its standard error
};

}  // namespace kestrel
