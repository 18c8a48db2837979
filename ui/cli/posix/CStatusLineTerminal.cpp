// The status line's terminal on POSIX systems: a tty, and the ANSI control
// that clears the line from the cursor on.
#include <unistd.h>

#include <cerrno>

#include "CStatusLine.h"

namespace kestrel {

bool CStatusLine::IsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::string CStatusLine::ClearSequence() const {
    return "\r\033[K";
}

void CStatusLine::Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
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
