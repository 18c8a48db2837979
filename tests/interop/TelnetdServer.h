#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kestrel {

// Debian's inetutils telnetd on port 23 of a loopback address, for one
// connection: socat listens and, once a client connects, becomes telnetd on
// that connection, and telnetd runs our console (InteropConsole) on a
// pseudo-terminal. The console keeps its records in a folder of its own,
// which this object creates and removes. Nothing started here outlives the
// object: socat and telnetd run in a process group of their own, and the
// console (which telnetd puts in a session of its own) is found by its path.
class TelnetdServer {
public:
    TelnetdServer(const std::string& address, const std::string& consoleProgram);
    ~TelnetdServer();
    TelnetdServer(const TelnetdServer&) = delete;
    TelnetdServer& operator=(const TelnetdServer&) = delete;

    // Empty once listening; otherwise why it is not.
    const std::string& Failure() const { return m_failure; }

    // Puts a file into the console's folder, for the console to read.
    void WriteConsoleFile(const std::string& name, const std::string& text) const;
    // The console's records: every line it read, and what "save" wrote.
    std::vector<std::string> ConsoleLines() const;
    std::string Saved() const;
    // Any other file the console wrote; empty when it wrote none.
    std::string ConsoleFile(const std::string& name) const;
    // Waits until the console and telnetd have ended, as they do when the
    // client closes; true when they did in time.
    bool WaitUntilEnded(int timeoutMs);
    // Processes of ours still running: telnetd, socat or the console.
    std::vector<pid_t> Leftovers() const;

private:
    bool WaitForListening(int timeoutMs);
    void StopAll();

    std::string m_folder;
    pid_t m_socat = -1;
    int m_hLog = -1;  // socat's diagnostics
    std::string m_failure;
};

}  // namespace kestrel
