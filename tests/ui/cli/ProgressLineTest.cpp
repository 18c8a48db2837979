// The batch run's progress line as text, for terminals of every width.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "CProgressLine.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;

struct WidthCase {
    const char* name;
    std::size_t width;
    bool stopping;
    std::string expected;
};
void PrintTo(const WidthCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgressWidthTest : public ::testing::TestWithParam<WidthCase> {};

// A narrower terminal drops whole parts, the least telling first, and
// shortens the rest to whole words; the line is always shorter than the
// terminal, so it never wraps.
TEST_P(ProgressWidthTest, FitsTheTerminalWithoutCuttingAWord) {
    const WidthCase& c = GetParam();
    CProgressLine::Counts counts;
    counts.total = 1000;
    counts.done = 37;
    counts.ok = 35;
    counts.failed = 2;
    counts.paced = 37;
    counts.stopping = c.stopping;
    counts.running = 16;
    const std::string line = CProgressLine::Format(counts, 4s, c.width);
    EXPECT_EQ(line, c.expected);
    EXPECT_LT(line.size(), c.width);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ProgressWidthTest,
    ::testing::Values(
        WidthCase{"Wide", 200, false,
                  "37/1000 done, 35 OK, 2 failed, 0:04 elapsed, about 1:44 left"},
        WidthCase{"WithoutTheTime", 50, false, "37/1000 done, 35 OK, 2 failed, about 1:44 left"},
        WidthCase{"WithoutTheOkCount", 40, false, "37/1000 done, 2 failed, about 1:44 left"},
        WidthCase{"OnlyDoneAndLeft", 30, false, "37/1000 done, about 1:44 left"},
        WidthCase{"ShortEstimate", 25, false, "37/1000 done, 1:44 left"},
        WidthCase{"OnlyDone", 20, false, "37/1000 done"},
        WidthCase{"OnlyTheCount", 10, false, "37/1000"}, WidthCase{"NothingFits", 5, false, ""},
        WidthCase{"StoppingOnAnEightyColumnTerminal", 80, true,
                  "37/1000 done, 35 OK, 2 failed, stopping: waiting for the 16 running routers"},
        WidthCase{"StoppingShortened", 50, true, "37/1000 done, waiting for 16 running routers"},
        WidthCase{"StoppingNarrow", 30, true, "37/1000 done, stopping"}),
    [](const auto& p) { return std::string(p.param.name); });

// Routers that fail at once at the start (a mistyped subnet) would make the
// rest look nearly done; the estimate waits for routers that say how long
// one takes.
TEST(ProgressEstimateTest, FastFailuresAtTheStartAreLeftOut) {
    const CProgressLine::Clock::time_point start{};
    CProgressLine progress(-1, 100, start);  // not a terminal: nothing is written
    progress.Update(3, 0, 3, 16, start + 100ms);
    EXPECT_EQ(progress.CurrentCounts().paced, 0u);
    EXPECT_EQ(CProgressLine::Format(progress.CurrentCounts(), 30s, 200),
              "3/100 done, 0 OK, 3 failed, 0:30 elapsed");
    progress.Update(5, 1, 4, 16, start + 200ms);
    EXPECT_EQ(progress.CurrentCounts().paced, 1u);

    // Drawn ten seconds on, with no router finished since: the pace is
    // measured from the start, the only moment sampled.
    CProgressLine::Counts later = progress.CurrentCounts();
    later.recentSpan = 10s;
    EXPECT_EQ(CProgressLine::Format(later, 10s, 200),
              "5/100 done, 1 OK, 4 failed, 0:10 elapsed, about 15:50 left");
}

// At many jobs at once the first routers all finish together, late (they
// were all started together); the time left goes by the pace of the routers
// finishing now. Here 10000 routers, none done in the first 4 s, then 500 a
// second: at 10 s, 3000 are done and the other 7000 take 14 s more (the
// pace since the start would say 23 s).
TEST(ProgressEstimateTest, GoesByTheRoutersFinishingNow) {
    const CProgressLine::Clock::time_point start{};
    CProgressLine progress(-1, 10000, start);
    std::size_t done = 0;
    for (auto at = 4100ms; at <= 10s; at += 100ms) {
        done += 50;
        progress.Update(done, done, 0, 500, start + at);
    }
    ASSERT_EQ(progress.CurrentCounts().done, 3000u);
    EXPECT_EQ(CProgressLine::Format(progress.CurrentCounts(), 10s, 200),
              "3000/10000 done, 3000 OK, 0 failed, 0:10 elapsed, about 0:14 left");
}

}  // namespace

}  // namespace kestrel
