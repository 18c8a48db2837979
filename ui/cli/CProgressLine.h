#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// The line on a terminal that tells how far a batch run is:
//   37/1000 done, 35 OK, 2 failed, 0:04 elapsed, about 1:40 left
// It rewrites itself in place (carriage return, erase to the end of the
// line), is kept within the terminal's width, and is erased before other
// output goes to the same terminal and when the run ends. Without a terminal
// it writes nothing.
class CProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // `fd` is where the line goes (standard error); it is used only when it
    // is a terminal.
    CProgressLine(int fd, std::size_t total);

    bool Active() const { return m_bActive; }
    void Update(std::size_t done, std::size_t ok, std::size_t failed, bool stopping);
    // Redraws the elapsed time when it is due (a few times a second).
    void Tick();
    void Erase();

    // The text of the line, without the terminal's controls.
    static std::string Format(std::size_t total, std::size_t done, std::size_t ok,
                              std::size_t failed, bool stopping, Clock::duration elapsed);
    static std::string Duration(Clock::duration duration);

private:
    void Draw();

    // The terminal itself, in CProgressLineTerminal.cpp of each system.
    static bool IsTerminal(int fd);
    std::size_t Width() const;
    // Goes back to the start of the line, writes `text` and clears the rest.
    void WriteLine(const std::string& text) const;

    static constexpr std::chrono::milliseconds kRedraw{250};

    int m_fd;
    bool m_bActive;
    std::size_t m_nTotal;
    std::size_t m_nDone = 0;
    std::size_t m_nOk = 0;
    std::size_t m_nFailed = 0;
    bool m_bStopping = false;
    bool m_bShown = false;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastDraw{};
};
