#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "CMessageLoop.h"
#include "CMessageTarget.h"

namespace {

// A fake clock so timers can be driven without sleeping.
class FakeClock : public IClock {
public:
    std::int64_t NowMs() const override { return now; }
    std::int64_t now = 1000;
};

// A target that records what it is given and can run a hook per message.
class Recorder : public CMessageTarget {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        log.push_back({GetSafeHwnd(), message, wParam, lParam});
        if (onMessage) {
            onMessage(message, wParam);
        }
        return static_cast<LRESULT>(message) + 1;
    }
    std::vector<MSG> log;
    std::function<void(UINT, WPARAM)> onMessage;
};

void DrainQueue() {
    MSG msg;
    while (PeekMessage(&msg, false)) {
        PumpMessage();
    }
}

class MessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override { loop().SetClock(&clock); }
    void TearDown() override { loop().SetClock(nullptr); }
    static CMessageLoop& loop() { return CMessageLoop::Current(); }
    FakeClock clock;
};

TEST_F(MessageLoopTest, PostedMessagesArriveInOrderAndSendRunsAtOnce) {
    Recorder target;
    target.onMessage = [&](UINT message, WPARAM) {
        if (message == WM_USER + 1) {
            // A send from inside a handler runs before the handler returns,
            // ahead of everything queued.
            EXPECT_EQ(SendMessage(target.GetSafeHwnd(), WM_USER + 9, 0, 0), WM_USER + 10);
        }
    };
    PostMessage(target.GetSafeHwnd(), WM_USER + 1, 1, 0);
    PostMessage(target.GetSafeHwnd(), WM_USER + 2, 2, 0);
    PostMessage(target.GetSafeHwnd(), WM_USER + 3, 3, 0);
    DrainQueue();
    std::vector<UINT> seen;
    for (const MSG& m : target.log) {
        seen.push_back(m.message);
    }
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 9, WM_USER + 2, WM_USER + 3}));
}

TEST_F(MessageLoopTest, PeekWithoutRemovalLeavesTheMessageAndWithRemovalDropsItUnhandled) {
    Recorder target;
    PostMessage(target.GetSafeHwnd(), WM_KEYDOWN, 13, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, false));
    ASSERT_TRUE(PeekMessage(&msg, false));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    ASSERT_TRUE(PeekMessage(&msg, true));
    EXPECT_FALSE(PeekMessage(&msg, false));
    EXPECT_TRUE(target.log.empty());
}

TEST_F(MessageLoopTest, NestedPumpingFromInsideAHandlerDeliversLaterMessages) {
    Recorder target;
    int depthAtSecond = -1;
    int depth = 0;
    target.onMessage = [&](UINT message, WPARAM) {
        ++depth;
        if (message == WM_USER + 1) {
            DrainQueue();  // a handler that waits, as the session does
        } else {
            depthAtSecond = depth;
        }
        --depth;
    };
    PostMessage(target.GetSafeHwnd(), WM_USER + 1, 0, 0);
    PostMessage(target.GetSafeHwnd(), WM_USER + 2, 0, 0);
    DrainQueue();
    EXPECT_EQ(target.log.size(), 2u);
    EXPECT_EQ(depthAtSecond, 2);
}

TEST_F(MessageLoopTest, MessagesForADestroyedTargetAreDropped) {
    auto target = std::make_unique<Recorder>();
    const HWND hwnd = target->GetSafeHwnd();
    PostMessage(hwnd, WM_USER, 0, 0);
    target.reset();
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, false));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
    Recorder later;
    EXPECT_NE(later.GetSafeHwnd(), hwnd) << "handles are never reused";
}

TEST_F(MessageLoopTest, TimerTicksEveryPeriodUntilKilled) {
    Recorder target;
    ASSERT_NE(SetTimer(target.GetSafeHwnd(), IDT_RESPONSE, 1000), 0u);
    DrainQueue();
    EXPECT_TRUE(target.log.empty());
    clock.now += 999;
    DrainQueue();
    EXPECT_TRUE(target.log.empty());
    clock.now += 1;
    DrainQueue();
    ASSERT_EQ(target.log.size(), 1u);
    EXPECT_EQ(target.log[0].message, WM_TIMER);
    EXPECT_EQ(target.log[0].wParam, IDT_RESPONSE);
    clock.now += 1000;
    DrainQueue();
    EXPECT_EQ(target.log.size(), 2u);
    EXPECT_TRUE(KillTimer(target.GetSafeHwnd(), IDT_RESPONSE));
    EXPECT_FALSE(KillTimer(target.GetSafeHwnd(), IDT_RESPONSE));
    clock.now += 5000;
    DrainQueue();
    EXPECT_EQ(target.log.size(), 2u);
}

TEST_F(MessageLoopTest, SettingARunningTimerAgainReplacesItAndDropsItsQueuedTick) {
    Recorder target;
    SetTimer(target.GetSafeHwnd(), 7, 1000);
    clock.now += 1000;
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, false));  // the tick is queued now
    SetTimer(target.GetSafeHwnd(), 7, 1000);
    EXPECT_FALSE(PeekMessage(&msg, false)) << "the old timer's tick is gone";
    clock.now += 999;
    DrainQueue();
    EXPECT_TRUE(target.log.empty());
    clock.now += 1;
    DrainQueue();
    EXPECT_EQ(target.log.size(), 1u);
}

TEST_F(MessageLoopTest, KillingATimerRemovesATickAlreadyQueued) {
    Recorder target;
    SetTimer(target.GetSafeHwnd(), 2, 1000);
    clock.now += 1000;
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, false));
    KillTimer(target.GetSafeHwnd(), 2);
    DrainQueue();
    EXPECT_TRUE(target.log.empty());
}

TEST_F(MessageLoopTest, TicksDoNotPileUpWhileAHandlerRunsLong) {
    Recorder target;
    SetTimer(target.GetSafeHwnd(), 2, 1000);
    clock.now += 10000;  // ten periods pass without the loop running
    DrainQueue();
    EXPECT_EQ(target.log.size(), 1u);
}

TEST_F(MessageLoopTest, NoTickReachesADestroyedTarget) {
    auto target = std::make_unique<Recorder>();
    const HWND hwnd = target->GetSafeHwnd();
    SetTimer(hwnd, 2, 1000);
    clock.now += 1000;
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, false));
    target.reset();
    EXPECT_FALSE(PeekMessage(&msg, false));
    clock.now += 5000;
    EXPECT_FALSE(PeekMessage(&msg, false));
    EXPECT_FALSE(KillTimer(hwnd, 2));
}

TEST_F(MessageLoopTest, PreTranslatorCanConsumeAMessage) {
    struct EatKeys : IPreTranslator {
        bool PreTranslateMessage(MSG& msg) override { return msg.message == WM_KEYDOWN; }
    } eatKeys;
    Recorder target;
    loop().AddPreTranslator(&eatKeys);
    PostMessage(target.GetSafeHwnd(), WM_KEYDOWN, 13, 0);
    PostMessage(target.GetSafeHwnd(), WM_USER, 0, 0);
    DrainQueue();
    loop().RemovePreTranslator(&eatKeys);
    ASSERT_EQ(target.log.size(), 1u);
    EXPECT_EQ(target.log[0].message, WM_USER);
}

TEST_F(MessageLoopTest, ReadyDescriptorWakesTheWaitAndReachesItsWatcher) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct Watcher : IDescriptorWatcher {
        void OnDescriptorReady(int fd, short revents) override {
            ++calls;
            char c;
            ASSERT_EQ(::read(fd, &c, 1), 1);
            EXPECT_TRUE(revents & POLLIN);
            PostMessage(target->GetSafeHwnd(), WM_USER + 5, static_cast<WPARAM>(c), 0);
        }
        Recorder* target = nullptr;
        int calls = 0;
    } watcher;
    Recorder target;
    watcher.target = &target;
    loop().WatchDescriptor(fds[0], POLLIN, &watcher);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    loop().SetClock(nullptr);  // the real clock, since this wait really blocks
    EXPECT_TRUE(PumpMessage());
    loop().UnwatchDescriptor(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_EQ(target.log.size(), 1u);
    EXPECT_EQ(target.log[0].wParam, static_cast<WPARAM>('x'));
    EXPECT_EQ(watcher.calls, 1);
}

TEST_F(MessageLoopTest, QuitIsSeenWhenTheQueueIsEmpty) {
    Recorder target;
    PostMessage(target.GetSafeHwnd(), WM_USER, 0, 0);
    loop().PostQuitMessage(3);
    EXPECT_TRUE(PumpMessage());
    EXPECT_FALSE(PumpMessage());
    EXPECT_EQ(target.log.size(), 1u);
}

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An idle wait blocks instead of spinning: waiting one second for a timer
// costs a small fraction of a second of CPU. This measures CPU time, not
// elapsed time, so a slow or loaded machine does not make it fail.
TEST(MessageLoopIdle, WaitingForATimerUsesAlmostNoCpu) {
    Recorder target;
    SetTimer(target.GetSafeHwnd(), 2, 1000);
    const double before = ProcessCpuSeconds();
    EXPECT_TRUE(PumpMessage());
    const double used = ProcessCpuSeconds() - before;
    KillTimer(target.GetSafeHwnd(), 2);
    ASSERT_EQ(target.log.size(), 1u);
    EXPECT_LT(used, 0.2);
}

}  // namespace
