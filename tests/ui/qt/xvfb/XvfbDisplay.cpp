#include "XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace kestrel {

namespace {

constexpr const char* kScreen = "1024x768x24";
constexpr int kStartLimitMs = 20000;

}  // namespace

// -displayfd makes the server choose a free display number and write it to
// the descriptor once it accepts connections, so parallel tests never clash.
bool XvfbDisplay::Start(const std::string& xvfbPath, const std::string& logFile) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    const bool started = m_server.Start({xvfbPath, "-displayfd", std::to_string(pipeFds[1]),
                                         "-screen", "0", kScreen, "-nolisten", "tcp"},
                                        {}, logFile, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string number;
    while (started) {
        pollfd watch{pipeFds[0], POLLIN, 0};
        char c = 0;
        if (::poll(&watch, 1, kStartLimitMs) <= 0 || ::read(pipeFds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(pipeFds[0]);
    if (number.empty()) {
        m_server.Kill();
        return false;
    }
    m_name = ":" + number;
    return true;
}

}  // namespace kestrel
