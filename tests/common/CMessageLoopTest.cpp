/*
 * Exercises the message loop's posting, sending, nested pumping, timers, pre-translation and
 * quitting. Each test reads a Recorder's log to see what was dispatched and in what order, and
 * drives the loop through PeekMessage, PumpMessage or DrainQueue. Time moves only when a test adds
 * to clock.now, so a timer falls due at an exact millisecond without sleeping. The fixture uses
 * the thread's own loop, not a fresh one, so a test should leave no timer or pre-translator
 * behind.
 */
#include "MessageLoopFixture.h"

namespace kestrel {

namespace {

// Recorder logs a message before it runs the hook, so WM_USER + 1 stands ahead of the WM_USER + 9
// sent from within it. The expected WM_USER + 10 is Recorder's usual result, the message number
// plus one.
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
    // The second peek finds the message only if the first left it in place.
    ASSERT_TRUE(PeekMessage(&msg, false));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    ASSERT_TRUE(PeekMessage(&msg, true));
    EXPECT_FALSE(PeekMessage(&msg, false));
    // PeekMessage hands the message to its caller; WindowProc is not run for it.
    EXPECT_TRUE(target.log.empty());
}

// The first handler runs at depth 1 and drains the queue, so the second message is handled at
// depth 2. A loop that held it back until the first handler returned would give 1.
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
    // Copied while the target exists, since the checks below need the handle after it is gone.
    const HWND hwnd = target->GetSafeHwnd();
    PostMessage(hwnd, WM_USER, 0, 0);
    target.reset();
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, false));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
    // A live Recorder would have answered WM_USER + 1, so 0 shows that no handler ran.
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
    Recorder later;
    EXPECT_NE(later.GetSafeHwnd(), hwnd) << "handles are never reused";
}

// The clock starts at 1000, so the ticks fall due at 2000 and 3000: nothing at 1999, one at 2000,
// and the second without another SetTimer.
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
    // The first call removed the timer, so there is none left to kill.
    EXPECT_FALSE(KillTimer(target.GetSafeHwnd(), IDT_RESPONSE));
    clock.now += 5000;
    DrainQueue();
    EXPECT_EQ(target.log.size(), 2u);
}

// The timer set at 1000 is due at 2000, where it is set again. The period then counts from 2000:
// nothing at 2999, one tick at 3000.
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
    // The peek makes the loop queue the due tick, so KillTimer has a waiting message to remove as
    // well as a timer to stop.
    ASSERT_TRUE(PeekMessage(&msg, false));
    KillTimer(target.GetSafeHwnd(), 2);
    DrainQueue();
    EXPECT_TRUE(target.log.empty());
}

TEST_F(MessageLoopTest, TicksDoNotPileUpWhileAHandlerRunsLong) {
    Recorder target;
    SetTimer(target.GetSafeHwnd(), 2, 1000);
    // DrainQueue pumps until nothing is left, so a loop that made up for missed periods would log
    // ten ticks here.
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
    // Both a queued tick and a running timer exist now. The next peek checks that the tick has
    // gone, the one 5000 ms later that the timer has too.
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
    // The loop was given the address of a local object, so it is removed before that object goes
    // out of scope.
    loop().RemovePreTranslator(&eatKeys);
    ASSERT_EQ(target.log.size(), 1u);
    EXPECT_EQ(target.log[0].message, WM_USER);
}

// The first pump dispatches the posted message and returns true; the second finds only the quit
// and returns false.
TEST_F(MessageLoopTest, QuitIsSeenWhenTheQueueIsEmpty) {
    Recorder target;
    PostMessage(target.GetSafeHwnd(), WM_USER, 0, 0);
    loop().PostQuitMessage(3);
    EXPECT_TRUE(PumpMessage());
    EXPECT_FALSE(PumpMessage());
    EXPECT_EQ(target.log.size(), 1u);
}

}  // namespace

}  // namespace kestrel
