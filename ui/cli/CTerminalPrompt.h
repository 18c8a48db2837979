#pragma once

#include <memory>
#include <string>

namespace kestrel {

class CSecretText;

// Asks for a password on a terminal, the controlling terminal (/dev/tty) or
// one given as a descriptor, with echo off while it is typed. The
// terminal's settings come back when the line has been read, and also when
// the program is ended by a signal meanwhile (Ctrl+C, Ctrl+\, hang-up,
// kill). Stopped with Ctrl+Z, the program hands the terminal back as it
// was; continued, it turns echo off again and shows the prompt anew (the
// terminal discarded the half-typed line).
class CTerminalPrompt {
public:
    static constexpr const char* kLoginPrompt = "ログインパスワード: ";
    static constexpr const char* kAdminPrompt = "管理パスワード: ";

    CTerminalPrompt();
    ~CTerminalPrompt();
    CTerminalPrompt(const CTerminalPrompt&) = delete;
    CTerminalPrompt& operator=(const CTerminalPrompt&) = delete;

    // False, with `error` telling why, when there is no terminal.
    bool Open(std::string& error);
    // Asks on an open terminal descriptor instead, which is left open and
    // as it was.
    void UseDescriptor(int fd);
    // Shows `prompt` (UTF-8) on the terminal and reads one line into `line`
    // without its line ending. False when the terminal could not be read or
    // the input ended before anything was typed.
    bool ReadHidden(const char* prompt, CSecretText& line, std::string& error);
    // Both passwords, each after its prompt.
    bool ReadBoth(CSecretText& login, CSecretText& admin, std::string& error);

private:
    bool ReadLine(const char* prompt, CSecretText& line, std::string& error);
    void Write(const char* text);

    // The terminal as the system knows it, and how it is read (posix/,
    // win32/).
    struct System;
    std::unique_ptr<System> m_pSystem;
};

}  // namespace kestrel
