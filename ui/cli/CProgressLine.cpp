#include "CProgressLine.h"

#include <cstdio>

CProgressLine::CProgressLine(int fd, std::size_t total)
    : m_fd(fd), m_bActive(IsTerminal(fd)), m_nTotal(total) {}

void CProgressLine::Update(std::size_t done, std::size_t ok, std::size_t failed, bool stopping) {
    m_nDone = done;
    m_nOk = ok;
    m_nFailed = failed;
    m_bStopping = stopping;
    Draw();
}

void CProgressLine::Tick() {
    if (Clock::now() - m_lastDraw >= kRedraw) {
        Draw();
    }
}

void CProgressLine::Erase() {
    if (m_bActive && m_bShown) {
        WriteLine("");
        m_bShown = false;
    }
}

void CProgressLine::Draw() {
    if (!m_bActive) {
        return;
    }
    m_lastDraw = Clock::now();
    std::string text =
        Format(m_nTotal, m_nDone, m_nOk, m_nFailed, m_bStopping, m_lastDraw - m_start);
    // The text is ASCII, so bytes are columns; a line that wrapped could not
    // be rewritten in place.
    const std::size_t width = Width();
    if (width > 1 && text.size() >= width) {
        text.resize(width - 1);
    }
    WriteLine(text);
    m_bShown = true;
}

std::string CProgressLine::Format(std::size_t total, std::size_t done, std::size_t ok,
                                  std::size_t failed, bool stopping, Clock::duration elapsed) {
    std::string text = std::to_string(done) + "/" + std::to_string(total) + " done, " +
                       std::to_string(ok) + " OK, " + std::to_string(failed) + " failed, " +
                       Duration(elapsed) + " elapsed";
    if (stopping) {
        return text + ", stopping: waiting for the running routers";
    }
    if (done == 0 || done >= total) {
        return text;
    }
    // The pace so far, with as many at once as before, for the rest.
    const auto left = elapsed * static_cast<long long>(total - done) / static_cast<long long>(done);
    return text + ", about " + Duration(left) + " left";
}

std::string CProgressLine::Duration(Clock::duration duration) {
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof(text), "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}
