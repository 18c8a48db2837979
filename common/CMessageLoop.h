#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "CPollWaiter.h"
#include "CSteadyClock.h"
#include "IClock.h"
#include "IHandleWatcher.h"
#include "IPreTranslator.h"
#include "IWaiter.h"
#include "WatchedHandle.h"
#include "WindowMessages.h"

namespace kestrel {

class CMessageTarget;

// The program's one event loop, one per thread: a FIFO queue of posted
// messages, synchronous sends, timers per (target, id), and the watching of
// handles (descriptors on POSIX, waitable handles on Windows). Every wait of
// the program (modal dialogs, the session's wait for a reply, the step
// machine's draining, message boxes) runs this loop.
//
// Timer ticks and handle events are gathered only when the queue has run
// empty, so posted messages go first, as in a Windows message queue (where
// WM_TIMER is made only when nothing else waits). A timer has at most one
// tick queued at a time.
class CMessageLoop {
public:
    CMessageLoop();
    ~CMessageLoop();
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    // The loop of the calling thread.
    static CMessageLoop& Current();

    bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void PostQuitMessage(int exitCode);

    // Looks at the next message without blocking; with remove it is taken
    // off the queue unhandled.
    bool PeekMessage(MSG* msg, bool remove);
    // Blocks until a message is queued.
    void WaitMessage();
    // Blocks until a message is queued and takes it; false for WM_QUIT.
    bool GetMessage(MSG* msg);
    // Takes the next message (blocking), offers it to the pre-translators
    // and dispatches it. False when the message was WM_QUIT.
    bool PumpMessage();
    LRESULT DispatchMessage(const MSG& msg);

    // Non-zero on success; a second call for the same target and id
    // replaces the running timer.
    UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs);
    bool KillTimer(HWND hwnd, UINT_PTR id);

    // events: WatchedHandle's bits wanted; a second call replaces the first.
    void WatchHandle(WatchedHandle::Value handle, WatchedHandle::Events events,
                     IHandleWatcher* watcher);
    void UnwatchHandle(WatchedHandle::Value handle);

    void AddPreTranslator(IPreTranslator* translator);
    void RemovePreTranslator(IPreTranslator* translator);

    // Replaceable for tests and for a screen's toolkit; null restores the
    // default. The loop does not own them.
    void SetWaiter(IWaiter* waiter);
    void SetClock(const IClock* clock);
    const IClock& Clock() const { return *m_pClock; }

    // Target registry, used by CMessageTarget.
    HWND Register(CMessageTarget* target);
    void Unregister(HWND hwnd);
    CMessageTarget* FromHandle(HWND hwnd) const;

    // Number of messages queued now (for tests and diagnostics).
    std::size_t QueuedCount() const { return m_queue.size(); }
    // Timers running and handles watched now (for tests and diagnostics).
    std::size_t TimerCount() const { return m_timers.size(); }
    std::size_t WatchedCount() const { return m_watches.size(); }

    // Milliseconds until the next timer that has no tick queued is due, 0
    // when one is due now, -1 when there is none: for a window system that
    // has to wake the loop from inside a native modal loop of its own.
    int MsUntilNextTimer() const;

private:
    struct QueuedMessage {
        MSG msg;
        bool timerTick;
    };
    struct Timer {
        UINT periodMs;
        std::int64_t dueMs;
        bool tickQueued;
    };
    struct Watch {
        WatchedHandle::Events events;
        IHandleWatcher* watcher;
    };
    using TimerKey = std::pair<HWND, UINT_PTR>;

    void GatherEvents();
    void GatherHandleEvents();
    void GatherTimerTicks();
    void OnTickTaken(const MSG& msg);
    void DropTimerTicks(HWND hwnd, UINT_PTR id);
    std::vector<WatchedHandle> WatchedHandles() const;

    std::deque<QueuedMessage> m_queue;
    std::map<TimerKey, Timer> m_timers;
    std::map<WatchedHandle::Value, Watch> m_watches;
    std::map<HWND, CMessageTarget*> m_targets;
    std::vector<IPreTranslator*> m_translators;
    HWND m_nextHandle = 1;
    bool m_quitPosted = false;
    int m_quitCode = 0;

    CPollWaiter m_pollWaiter;
    CSteadyClock m_steadyClock;
    IWaiter* m_pWaiter;
    const IClock* m_pClock;
};

// The Windows-style calls the rest of the program uses; each acts on the
// calling thread's loop.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool PeekMessage(MSG* msg, bool remove);
bool PumpMessage();
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs);
bool KillTimer(HWND hwnd, UINT_PTR id);

}  // namespace kestrel
