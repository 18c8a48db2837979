// The message loop's waits on a POSIX system: descriptors watched with
// poll(2), and an idle wait that costs no CPU.
#include <unistd.h>

#include "MessageLoopFixture.h"
#include "ProcessCpuTime.h"

namespace kestrel {

namespace {

TEST_F(MessageLoopTest, ReadyDescriptorWakesTheWaitAndReachesItsWatcher) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct Watcher : IHandleWatcher {
        void OnHandleReady(const WatchedHandle& ready) override {
            ++calls;
            char c;
            ASSERT_EQ(::read(static_cast<int>(ready.handle), &c, 1), 1);
            EXPECT_TRUE(ready.reported & WatchedHandle::kReadable);
            PostMessage(target->GetSafeHwnd(), WM_USER + 5, static_cast<WPARAM>(c), 0);
        }
        Recorder* target = nullptr;
        int calls = 0;
    } watcher;
    Recorder target;
    watcher.target = &target;
    loop().WatchHandle(fds[0], WatchedHandle::kReadable, &watcher);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    loop().SetClock(nullptr);  // the real clock, since this wait really blocks
    EXPECT_TRUE(PumpMessage());
    loop().UnwatchHandle(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_EQ(target.log.size(), 1u);
    EXPECT_EQ(target.log[0].wParam, static_cast<WPARAM>('x'));
    EXPECT_EQ(watcher.calls, 1);
}

// What the loop's look at a watched pipe finds, in the loop's own bits: what
// can be done with it, and a hang-up or an error whether it was wanted or
// not.
TEST_F(MessageLoopTest, AWatchedDescriptorReportsInTheLoopsOwnBits) {
    constexpr WatchedHandle::Events kReadable = WatchedHandle::kReadable;
    constexpr WatchedHandle::Events kWritable = WatchedHandle::kWritable;
    constexpr WatchedHandle::Events kFailed = WatchedHandle::kFailed;
    struct Case {
        const char* what;
        bool dataWaiting;
        int endClosed;   // -1: none, else the end closed before the look
        int endWatched;  // 0: the read end, 1: the write end
        WatchedHandle::Events wanted;
        WatchedHandle::Events reported;
    };
    const Case cases[] = {
        {"data waiting", true, -1, 0, kReadable, kReadable},
        {"room to write", false, -1, 1, kWritable, kWritable},
        {"the writer gone", false, 1, 0, kReadable, kFailed},
        {"the writer gone, data left", true, 1, 0, kReadable, kReadable | kFailed},
        {"the reader gone", false, 0, 1, kWritable, kWritable | kFailed},
    };
    struct Watcher : IHandleWatcher {
        void OnHandleReady(const WatchedHandle& ready) override {
            reported = ready.reported;
            CMessageLoop::Current().UnwatchHandle(ready.handle);
        }
        WatchedHandle::Events reported = 0;
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        if (c.dataWaiting) {
            ASSERT_EQ(::write(fds[1], "x", 1), 1);
        }
        if (c.endClosed >= 0) {
            ::close(fds[c.endClosed]);
        }
        Watcher watcher;
        loop().WatchHandle(fds[c.endWatched], c.wanted, &watcher);
        MSG msg;
        EXPECT_FALSE(PeekMessage(&msg, false)) << c.what;
        EXPECT_EQ(watcher.reported, c.reported) << c.what;
        loop().UnwatchHandle(fds[c.endWatched]);
        for (int end = 0; end < 2; ++end) {
            if (end != c.endClosed) {
                ::close(fds[end]);
            }
        }
    }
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

}  // namespace kestrel
