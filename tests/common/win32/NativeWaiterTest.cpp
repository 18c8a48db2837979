// The message loop's waits on the thread's native Windows queue: an idle
// wait blocks instead of spinning, a native message wakes the wait and is
// dispatched by it, and the handles the loop watches (a host lookup's event)
// wake it too.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "IHandleWatcher.h"
#include "MessageLoopFixture.h"
#include "ProcessCpuTime.h"

// After the program's own headers, always.
#include "NativeWindows.h"

namespace kestrel {

namespace {

// An idle wait for a timer blocks in MsgWaitForMultipleObjectsEx: a second
// of waiting costs a small fraction of a second of CPU (CPU time, not
// elapsed time, so a loaded machine does not make it fail).
TEST(NativeWaiter, WaitingForATimerUsesAlmostNoCpu) {
    Recorder target;
    SetTimer(target.GetSafeHwnd(), 2, 1000);
    const double before = ProcessCpuSeconds();
    EXPECT_TRUE(PumpMessage());
    const double used = ProcessCpuSeconds() - before;
    KillTimer(target.GetSafeHwnd(), 2);
    ASSERT_EQ(target.log.size(), 1u);
    EXPECT_EQ(target.log[0].message, WM_TIMER);
    EXPECT_LT(used, 0.2);
}

// HWND_MESSAGE (a message-only window: no screen needed), which the
// program's own HWND hides here.
const ::HWND kMessageOnly = reinterpret_cast<::HWND>(static_cast<std::intptr_t>(-3));

// A native window whose procedure posts to the program's loop, as the
// socket's hidden window does.
Recorder* g_pForwardTo = nullptr;

LRESULT CALLBACK ForwardingProc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 1 && g_pForwardTo != nullptr) {
        PostMessage(g_pForwardTo->GetSafeHwnd(), WM_USER + 7, wParam, 0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// A message posted to a native window from another thread ends the loop's
// wait; the waiter dispatches it, and what its procedure posts comes next.
TEST(NativeWaiter, ANativeMessageFromAnotherThreadWakesTheWait) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ForwardingProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KestrelWaiterTest";
    ::RegisterClassExW(&windowClass);
    const ::HWND window =
        ::CreateWindowExW(0, L"KestrelWaiterTest", L"", 0, 0, 0, 0, 0, kMessageOnly, nullptr,
                          ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    Recorder target;
    g_pForwardTo = &target;
    std::thread poster([window] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::PostMessageW(window, WM_APP + 1, 42, 0);
    });
    EXPECT_TRUE(PumpMessage());  // blocks: nothing else is due
    poster.join();
    g_pForwardTo = nullptr;
    ::DestroyWindow(window);
    ASSERT_EQ(target.log.size(), 1u);
    EXPECT_EQ(target.log[0].message, WM_USER + 7);
    EXPECT_EQ(target.log[0].wParam, 42u);
}

// A watched handle that is signalled ends the wait and reaches its watcher.
TEST(NativeWaiter, ASignalledHandleWakesTheWaitAndReachesItsWatcher) {
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto handle = reinterpret_cast<WatchedHandle::Value>(event);
    struct Watcher : IHandleWatcher {
        void OnHandleReady(const WatchedHandle& ready) override {
            ++calls;
            EXPECT_TRUE(ready.reported & WatchedHandle::kReadable);
            CMessageLoop::Current().UnwatchHandle(ready.handle);
            PostMessage(target->GetSafeHwnd(), WM_USER + 5, 0, 0);
        }
        Recorder* target = nullptr;
        int calls = 0;
    } watcher;
    Recorder target;
    watcher.target = &target;
    CMessageLoop::Current().WatchHandle(handle, WatchedHandle::kReadable, &watcher);
    std::thread signaller([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::SetEvent(event);
    });
    EXPECT_TRUE(PumpMessage());
    signaller.join();
    ::CloseHandle(event);
    EXPECT_EQ(watcher.calls, 1);
    ASSERT_EQ(target.log.size(), 1u);
    EXPECT_EQ(target.log[0].message, WM_USER + 5);
}

}  // namespace

}  // namespace kestrel
