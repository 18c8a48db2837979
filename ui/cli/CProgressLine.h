#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace kestrel {

// The line on a terminal that tells how far a batch run is:
//   37/1000 done, 35 OK, 2 failed, 0:04 elapsed, about 1:40 left
// and, once Ctrl+C has stopped the starting of routers:
//   37/1000 done, 35 OK, 2 failed, 0:04 elapsed, stopping: waiting for the 16 running routers
// It rewrites itself in place (carriage return, erase to the end of the
// line) and is erased before other output goes to the same terminal and
// when the run ends. On a narrow terminal it is shortened, a whole part at
// a time, the least telling first, so it never wraps and no word is cut.
// Without a terminal it writes nothing.
class CProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    struct Counts {
        std::size_t total = 0;
        std::size_t done = 0;
        std::size_t ok = 0;
        std::size_t failed = 0;
        // Of `done`, those the estimate goes by: the failures that came
        // within the first moments of the run (a mistyped subnet, a router
        // that refuses at once) say nothing about how long the others take.
        std::size_t paced = 0;
        bool stopping = false;
        std::size_t running = 0;  // while stopping: the routers waited for
        // The pace now: of `paced`, those that finished within the last
        // `recentSpan` (kPaceWindow while routers finish steadily, longer
        // when they finish seldom). None: the pace since the start is all
        // there is.
        std::size_t recentPaced = 0;
        Clock::duration recentSpan{};
    };

    // A failure this soon after the start is left out of the estimate.
    static constexpr std::chrono::seconds kFastFailure{1};
    // The time left goes by the routers that finished this long before
    // now: at many jobs at once, the first ones all finish late together
    // (they were started together), and the pace since the start says too
    // little for most of the run.
    static constexpr std::chrono::seconds kPaceWindow{5};

    // `fd` is where the line goes (standard error); it is used only when it
    // is a terminal.
    CProgressLine(int fd, std::size_t total, Clock::time_point start = Clock::now());
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    bool Active() const { return m_bActive; }
    const Counts& CurrentCounts() const { return m_counts; }
    void Update(std::size_t done, std::size_t ok, std::size_t failed, std::size_t running,
                Clock::time_point now = Clock::now());
    // The first Ctrl+C: shown at once, not with the next router's end.
    void Stopping(std::size_t running);
    // Redraws the elapsed time when it is due (a few times a second).
    void Tick();
    void Erase();

    // The text of the line for a terminal `width` columns wide, without the
    // terminal's controls; always shorter than `width`, so it cannot wrap.
    static std::string Format(const Counts& counts, Clock::duration elapsed, std::size_t width);
    static std::string Duration(Clock::duration duration);

private:
    // How many routers had finished (of those paced) at a moment of the run.
    struct PaceSample {
        Clock::time_point at;
        std::size_t paced;
    };
    static constexpr std::chrono::milliseconds kSampleInterval{250};
    static constexpr std::size_t kSamples = kPaceWindow / kSampleInterval;

    // The counts and the first pace sample, for the constructor.
    void Begin(std::size_t total, Clock::time_point start);
    void Draw();
    void SamplePace(Clock::time_point now);
    void MeasureRecentPace(Clock::time_point now);

    // The terminal itself, each system's own (posix/CProgressLine.cpp,
    // win32/CProgressLine.cpp), which also tells whether there is one.
    struct System;
    std::size_t Width() const;
    // Goes back to the start of the line, writes `text` and clears the rest.
    void WriteLine(const std::string& text) const;

    static constexpr std::chrono::milliseconds kRedraw{250};

    std::unique_ptr<System> m_pSystem;
    bool m_bActive;
    Counts m_counts;
    bool m_bShown = false;
    Clock::time_point m_start;
    Clock::time_point m_lastDraw{};
    PaceSample m_samples[kSamples];  // a ring, the oldest at m_nOldest
    std::size_t m_nSamples = 0;
    std::size_t m_nOldest = 0;
};

}  // namespace kestrel
