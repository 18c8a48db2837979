// The progress line's terminal on Windows: a console (GetConsoleMode tells
// one from a file or pipe), its width from the screen buffer. A console
// need not understand ANSI controls, so the rest of the line is cleared with
// spaces and the cursor goes back to the line's start.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "CProgressLine.h"

namespace kestrel {

namespace {

// Standard error is the only place the line goes (`fd` 2).
HANDLE ConsoleOf(int fd) {
    return ::GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

struct CProgressLine::System {
    int fd;
    bool IsTerminal() const {
        const HANDLE handle = ConsoleOf(fd);
        DWORD mode = 0;
        return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
               ::GetConsoleMode(handle, &mode) != FALSE;
    }
};

CProgressLine::CProgressLine(int fd, std::size_t total, Clock::time_point start)
    : m_pSystem(std::make_unique<System>(System{fd})), m_bActive(m_pSystem->IsTerminal()) {
    Begin(total, start);
}

CProgressLine::~CProgressLine() = default;

std::size_t CProgressLine::Width() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(ConsoleOf(m_pSystem->fd), &info) || info.dwSize.X <= 0) {
        return 80;
    }
    return static_cast<std::size_t>(info.dwSize.X);
}

void CProgressLine::WriteLine(const std::string& text) const {
    std::string line = "\r" + text;
    const std::size_t width = Width();
    if (width > 1 && text.size() < width - 1) {
        line.append(width - 1 - text.size(), ' ');
    }
    line += '\r';
    DWORD written = 0;
    ::WriteConsoleA(ConsoleOf(m_pSystem->fd), line.data(), static_cast<DWORD>(line.size()),
                    &written, nullptr);
}

}  // namespace kestrel
