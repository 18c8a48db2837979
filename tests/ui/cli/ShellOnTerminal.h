#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace kestrel {

// An interactive bash with job control on a pseudo-terminal of its own, as
// a user at a terminal has it: the test types command lines, Ctrl+Z and
// `fg`, and reads what the terminal shows. Line editing is off, so the
// terminal echoes in the kernel's own way and its echo flag tells whether
// typed text would be shown.
class ShellOnTerminal {
public:
    static constexpr const char* kPrompt = "kestrel-test$ ";

    ShellOnTerminal();
    ~ShellOnTerminal();  // ends the shell and what it runs
    ShellOnTerminal(const ShellOnTerminal&) = delete;
    ShellOnTerminal& operator=(const ShellOnTerminal&) = delete;

    bool Started() const { return m_pid > 0; }
    bool Type(const std::string& text);
    // Reads until `text` appears after the end of the previous match.
    bool WaitFor(const std::string& text,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Everything the terminal showed so far.
    const std::string& Output() const { return m_output; }
    // The last lines of it, for a failure message.
    std::string Tail() const;
    bool Echoes() const;
    // Types `echo` of the last command's exit status and reads it.
    int LastExitStatus();

private:
    pid_t m_pid = -1;
    int m_masterFd = -1;
    int m_slaveFd = -1;
    std::string m_output;
    std::size_t m_nConsumed = 0;
};

}  // namespace kestrel
