#include "CProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kestrel {

namespace {

// One part of the line, in the forms it can take, longest first. The
// parts of the lowest rank give way first: a shorter form, then none.
struct Part {
    int rank;
    std::vector<std::string> forms;
    // Index into forms. Format only moves it forward, so a part that was shortened does not grow
    // again in the same line.
    std::size_t form = 0;
    bool shown = true;
};

std::string Joined(const std::vector<Part>& parts) {
    std::string text;
    for (const Part& part : parts) {
        if (part.shown) {
            text += (text.empty() ? "" : ", ") + part.forms[part.form];
        }
    }
    return text;
}

// The lowest-ranked part still shown, or null when only the last one is.
Part* NextToGiveWay(std::vector<Part>& parts) {
    Part* lowest = nullptr;
    std::size_t shown = 0;
    for (Part& part : parts) {
        if (part.shown) {
            ++shown;
            if (lowest == nullptr || part.rank < lowest->rank) {
                lowest = &part;
            }
        }
    }
    // The last part is kept even when it is too long; the caller then cuts it by words.
    return shown > 1 ? lowest : nullptr;
}

// As many whole words of `text` as fit in `room` columns.
std::string WholeWords(const std::string& text, std::size_t room) {
    if (text.size() <= room) {
        return text;
    }
    // The search starts at index room itself, since a space there means the words before it just
    // fit: "37/1000 done" with room 7 gives "37/1000". A first word that is too long gives an
    // empty text.
    const std::size_t space = text.rfind(' ', room);
    return space == std::string::npos ? std::string() : text.substr(0, space);
}

std::string Routers(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " running router" : " running routers");
}

}  // namespace

void CProgressLine::Begin(std::size_t total, Clock::time_point start) {
    m_start = start;
    m_counts.total = total;
    m_samples[0] = PaceSample{start, 0};
    m_nSamples = 1;
}

void CProgressLine::Update(std::size_t done, std::size_t ok, std::size_t failed,
                           std::size_t running, Clock::time_point now) {
    const std::size_t newFailures = failed > m_counts.failed ? failed - m_counts.failed : 0;
    const std::size_t newDone = done > m_counts.done ? done - m_counts.done : 0;
    const bool early = now - m_start < kFastFailure;
    m_counts.paced += early ? newDone - std::min(newDone, newFailures) : newDone;
    m_counts.done = done;
    m_counts.ok = ok;
    m_counts.failed = failed;
    m_counts.running = running;
    SamplePace(now);
    MeasureRecentPace(now);
    Draw();
}

// One sample a kSampleInterval at most; the ring holds kPaceWindow of them.
void CProgressLine::SamplePace(Clock::time_point now) {
    const std::size_t newest = (m_nOldest + m_nSamples - 1) % kSamples;
    if (now - m_samples[newest].at < kSampleInterval) {
        return;
    }
    const PaceSample sample{now, m_counts.paced};
    if (m_nSamples < kSamples) {
        m_samples[(m_nOldest + m_nSamples++) % kSamples] = sample;
    } else {
        m_samples[m_nOldest] = sample;
        m_nOldest = (m_nOldest + 1) % kSamples;
    }
}

// From the oldest sample still in the window to now; while the run is
// younger than the window, that is the pace since the start.
void CProgressLine::MeasureRecentPace(Clock::time_point now) {
    const PaceSample& oldest = m_samples[m_nOldest];
    m_counts.recentPaced = m_counts.paced - oldest.paced;
    m_counts.recentSpan = now - oldest.at;
}

void CProgressLine::Stopping(std::size_t running) {
    m_counts.stopping = true;
    m_counts.running = running;
    Draw();
}

void CProgressLine::Tick() {
    // Draws made by Update and Stopping also restart this wait.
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
    MeasureRecentPace(m_lastDraw);  // a pause lengthens the time left
    WriteLine(Format(m_counts, m_lastDraw - m_start, Width()));
    m_bShown = true;
}

std::string CProgressLine::Format(const Counts& counts, Clock::duration elapsed,
                                  std::size_t width) {
    const std::string done = std::to_string(counts.done) + "/" + std::to_string(counts.total);
    std::vector<Part> parts = {
        {7, {done + " done", done}},
        {3, {std::to_string(counts.ok) + " OK"}},
        {4, {std::to_string(counts.failed) + " failed"}},
        {1, {Duration(elapsed) + " elapsed"}},
    };
    if (counts.stopping) {
        parts.push_back({6,
                         {"stopping: waiting for the " + Routers(counts.running),
                          "waiting for " + Routers(counts.running), "stopping"}});
    } else if (counts.paced > 0 && counts.done < counts.total) {
        // The pace now, with as many at once as now, for the rest.
        const bool recent = counts.recentPaced > 0 && counts.recentSpan > Clock::duration::zero();
        const auto span = recent ? counts.recentSpan : elapsed;
        const auto paced = static_cast<long long>(recent ? counts.recentPaced : counts.paced);
        const auto left = span * static_cast<long long>(counts.total - counts.done) / paced;
        parts.push_back({5, {"about " + Duration(left) + " left", Duration(left) + " left"}});
    }
    // A line as wide as the terminal would wrap before it could be erased.
    const std::size_t room = width > 1 ? width - 1 : 0;
    std::string text = Joined(parts);
    while (text.size() > room) {
        Part* part = NextToGiveWay(parts);
        if (part == nullptr) {
            return WholeWords(text, room);
        }
        if (part->form + 1 < part->forms.size()) {
            ++part->form;
        } else {
            part->shown = false;
        }
        text = Joined(parts);
    }
    return text;
}

std::string CProgressLine::Duration(Clock::duration duration) {
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    char text[32];
    if (seconds >= 3600) {
        // Only the leading field is unpadded: 3725 s gives 1:02:05, and 65 s gives 1:05 below.
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof(text), "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

}  // namespace kestrel
