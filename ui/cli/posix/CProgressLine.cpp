// The progress line's terminal on POSIX systems: a tty, its width from the
// kernel, and the ANSI control that clears to the end of the line.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "CProgressLine.h"

namespace kestrel {

struct CProgressLine::System {
    int fd;
    bool IsTerminal() const { return ::isatty(fd) == 1; }
};

CProgressLine::CProgressLine(int fd, std::size_t total, Clock::time_point start)
    : m_pSystem(std::make_unique<System>(System{fd})), m_bActive(m_pSystem->IsTerminal()) {
    Begin(total, start);
}

CProgressLine::~CProgressLine() = default;

std::size_t CProgressLine::Width() const {
    winsize size{};
    if (::ioctl(m_pSystem->fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 80;
    }
    return size.ws_col;
}

void CProgressLine::WriteLine(const std::string& text) const {
    const std::string line = "\r" + text + "\033[K";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(m_pSystem->fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace kestrel
