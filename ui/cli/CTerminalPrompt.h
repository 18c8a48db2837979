#pragma once

#include <string>

class CSecretText;

// Asks for a password on the controlling terminal (/dev/tty), with echo off
// while it is typed. The terminal's settings come back when the line has
// been read, and also when the program is ended by a signal meanwhile
// (Ctrl+C, Ctrl+\, hang-up, kill).
class CTerminalPrompt {
public:
    CTerminalPrompt() = default;
    ~CTerminalPrompt();
    CTerminalPrompt(const CTerminalPrompt&) = delete;
    CTerminalPrompt& operator=(const CTerminalPrompt&) = delete;

    // False, with `error` telling why, when there is no terminal.
    bool Open(std::string& error);
    // Shows `prompt` (UTF-8) on the terminal and reads one line into `line`
    // without its line ending. False when the terminal could not be read or
    // the input ended before anything was typed.
    bool ReadHidden(const char* prompt, CSecretText& line, std::string& error);

private:
    bool ReadLine(CSecretText& line, std::string& error);
    void Write(const char* text);

    int m_fd = -1;
};
