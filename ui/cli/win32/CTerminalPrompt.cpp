// The password prompt on a Windows console: the prompt is written with
// WriteConsoleW, the line read with ReadConsoleW while the console's echo is
// off (SetConsoleMode without ENABLE_ECHO_INPUT). The console's mode comes
// back when the line has been read, and also when Ctrl+C or Ctrl+Break or
// closing the console ends the program meanwhile.
#include "CTerminalPrompt.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <io.h>

#include <string>

#include "CSecretText.h"
#include "WideText.h"

namespace kestrel {

namespace {

// Read by the console's control handler, which runs on a thread of its own.
HANDLE g_hInput = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;

BOOL WINAPI RestoreConsoleAndEnd(DWORD /*event*/) {
    if (g_hInput != INVALID_HANDLE_VALUE) {
        ::SetConsoleMode(g_hInput, g_savedMode);
    }
    return FALSE;  // the default handling ends the program
}

HANDLE OpenConsole(const wchar_t* name) {
    return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
}

// Echo is off from construction to destruction, with the handler above
// installed for exactly that time.
class EchoOff {
public:
    explicit EchoOff(HANDLE input) {
        if (!::GetConsoleMode(input, &g_savedMode)) {
            return;
        }
        g_hInput = input;
        ::SetConsoleCtrlHandler(RestoreConsoleAndEnd, TRUE);
        const DWORD quiet = (g_savedMode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                            ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
        m_bActive = ::SetConsoleMode(input, quiet) != FALSE;
    }
    ~EchoOff() {
        if (g_hInput == INVALID_HANDLE_VALUE) {
            return;
        }
        ::SetConsoleMode(g_hInput, g_savedMode);
        ::SetConsoleCtrlHandler(RestoreConsoleAndEnd, FALSE);
        g_hInput = INVALID_HANDLE_VALUE;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool Active() const { return m_bActive; }

private:
    bool m_bActive = false;
};

void AppendUtf8(wchar_t high, wchar_t low, CSecretText& line) {
    const wchar_t pair[2] = {high, low};
    char bytes[4];
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, pair, low != 0 ? 2 : 1, bytes, sizeof bytes,
                                            nullptr, nullptr);
    for (int i = 0; i < count; ++i) {
        line.Append(bytes[i]);
    }
    ::SecureZeroMemory(bytes, sizeof bytes);
}

bool ReadConsoleLine(HANDLE input, CSecretText& line, std::string& error) {
    bool typedSomething = false;
    wchar_t pendingHigh = 0;
    while (true) {
        wchar_t c = 0;
        DWORD got = 0;
        if (!::ReadConsoleW(input, &c, 1, &got, nullptr)) {
            error = "cannot read the terminal";
            return false;
        }
        if (got == 0 || c == L'\n' || c == 0x1A) {  // Ctrl+Z: the end of input
            if (!typedSomething && (got == 0 || c == 0x1A)) {
                error = "no password was entered";
                return false;
            }
            line.RemoveTrailing('\r');
            return true;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            pendingHigh = c;
        } else if (c >= 0xDC00 && c <= 0xDFFF && pendingHigh != 0) {
            AppendUtf8(pendingHigh, c, line);
            pendingHigh = 0;
        } else {
            AppendUtf8(c, 0, line);
        }
        typedSomething = true;
        c = 0;
    }
}

}  // namespace

// A C runtime descriptor that is a console, or the console opened anew for
// each prompt.
struct CTerminalPrompt::System {
    int m_fd = -1;
    bool m_bOwnsFd = false;
};

CTerminalPrompt::CTerminalPrompt() : m_pSystem(std::make_unique<System>()) {}

CTerminalPrompt::~CTerminalPrompt() = default;

// The console is opened for each prompt; this only records that there is one.
bool CTerminalPrompt::Open(std::string& error) {
    const HANDLE input = OpenConsole(L"CONIN$");
    DWORD mode = 0;
    const bool isConsole = input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode);
    if (input != INVALID_HANDLE_VALUE) {
        ::CloseHandle(input);
    }
    if (!isConsole) {
        error = "no terminal to ask for the passwords on; give them with --password-file";
        return false;
    }
    m_pSystem->m_fd = 0;
    m_pSystem->m_bOwnsFd = true;
    return true;
}

// A C runtime descriptor that is a console (standard input, say).
void CTerminalPrompt::UseDescriptor(int fd) {
    m_pSystem->m_fd = fd;
    m_pSystem->m_bOwnsFd = false;
}

bool CTerminalPrompt::ReadHidden(const char* prompt, CSecretText& line, std::string& error) {
    return ReadLine(prompt, line, error);
}

// One UTF-16 unit at a time, so every character of the password goes into
// `line` and nowhere else.
bool CTerminalPrompt::ReadLine(const char* prompt, CSecretText& line, std::string& error) {
    const HANDLE input = m_pSystem->m_bOwnsFd
                             ? OpenConsole(L"CONIN$")
                             : reinterpret_cast<HANDLE>(::_get_osfhandle(m_pSystem->m_fd));
    if (input == INVALID_HANDLE_VALUE) {
        error = "no terminal to ask for the passwords on; give them with --password-file";
        return false;
    }
    bool ok = false;
    {
        EchoOff echoOff(input);
        if (!echoOff.Active()) {
            error = "cannot turn off the echo of the terminal";
        } else {
            Write(prompt);
            ok = ReadConsoleLine(input, line, error);
            // The Enter key was not echoed either.
            Write("\n");
        }
    }
    if (m_pSystem->m_bOwnsFd) {
        ::CloseHandle(input);
    }
    return ok;
}

void CTerminalPrompt::Write(const char* text) {
    const HANDLE output = OpenConsole(L"CONOUT$");
    if (output == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::wstring wide = WideFromUtf8(text);
    if (!wide.empty()) {
        DWORD written = 0;
        ::WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    ::CloseHandle(output);
}

}  // namespace kestrel
