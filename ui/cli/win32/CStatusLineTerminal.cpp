// The status line's terminal on Windows: a console (GetConsoleMode tells one
// from a file or pipe). A console need not understand ANSI controls, so the
// line is cleared with spaces over what it showed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "CStatusLine.h"

namespace kestrel {

namespace {

HANDLE ErrorConsole() {
    return ::GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace

bool CStatusLine::IsTerminal() {
    const HANDLE handle = ErrorConsole();
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetConsoleMode(handle, &mode) != FALSE;
}

std::string CStatusLine::ClearSequence() const {
    return "\r" + std::string(m_strShown.size(), ' ') + "\r";
}

void CStatusLine::Write(const std::string& bytes) {
    DWORD written = 0;
    ::WriteConsoleA(ErrorConsole(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                    nullptr);
}

}  // namespace kestrel
