#include "CMessageLoop.h"

#include <algorithm>
#include <climits>

#include "CMessageTarget.h"

namespace kestrel {

CMessageLoop::CMessageLoop() : m_pWaiter(&m_pollWaiter), m_pClock(&m_steadyClock) {}

CMessageLoop::~CMessageLoop() = default;

CMessageLoop& CMessageLoop::Current() {
    // Built on the thread's first call. Nothing here locks, so a loop must be used only from its
    // own thread.
    thread_local CMessageLoop loop;
    return loop;
}

bool CMessageLoop::PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Handle 0 is accepted without a target: such a message can wake a wait and reach the
    // pre-translators, but dispatching it does nothing and gives 0.
    if (hwnd != 0 && FromHandle(hwnd) == nullptr) {
        return false;
    }
    m_queue.push_back({{hwnd, message, wParam, lParam}, false});
    m_pWaiter->Poke();
    return true;
}

LRESULT CMessageLoop::SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CMessageTarget* target = FromHandle(hwnd);
    return target ? target->WindowProc(message, wParam, lParam) : 0;
}

void CMessageLoop::PostQuitMessage(int exitCode) {
    // Kept as a flag instead of a queued message, so even messages posted after this call are
    // delivered before the quit. A second call before it is taken replaces the exit code.
    m_quitPosted = true;
    m_quitCode = exitCode;
}

bool CMessageLoop::PeekMessage(MSG* msg, bool remove) {
    if (m_queue.empty()) {
        GatherEvents();
    }
    if (m_queue.empty()) {
        if (!m_quitPosted) {
            return false;
        }
        // As in Windows, a quit request is seen once the queue is empty.
        *msg = {0, WM_QUIT, static_cast<WPARAM>(m_quitCode), 0};
        if (remove) {
            m_quitPosted = false;
        }
        return true;
    }
    QueuedMessage front = m_queue.front();
    *msg = front.msg;
    // Without remove, a tick stays queued and its timer stays marked, so looking repeatedly
    // neither restarts the timer nor adds a second tick.
    if (remove) {
        m_queue.pop_front();
        if (front.timerTick) {
            OnTickTaken(front.msg);
        }
    }
    return true;
}

void CMessageLoop::WaitMessage() {
    MSG msg;
    while (!PeekMessage(&msg, false)) {
        const std::vector<WatchedHandle> handles = WatchedHandles();
        m_pWaiter->Wait(handles, MsUntilNextTimer());
    }
}

bool CMessageLoop::GetMessage(MSG* msg) {
    WaitMessage();
    // Finds the message WaitMessage saw, since that look left it queued, or left the quit flag
    // set.
    PeekMessage(msg, true);
    return msg->message != WM_QUIT;
}

bool CMessageLoop::PumpMessage() {
    MSG msg;
    if (!GetMessage(&msg)) {
        return false;
    }
    // The innermost translator (the most recent modal dialog) goes first.
    std::vector<IPreTranslator*> translators = m_translators;
    // Walks a copy because a translator may add or remove translators while it runs; the lookup in
    // the live list skips those removed meanwhile, whose pointers may no longer be valid.
    for (auto it = translators.rbegin(); it != translators.rend(); ++it) {
        if (std::find(m_translators.begin(), m_translators.end(), *it) != m_translators.end() &&
            (*it)->PreTranslateMessage(msg)) {
            return true;
        }
    }
    DispatchMessage(msg);
    return true;
}

LRESULT CMessageLoop::DispatchMessage(const MSG& msg) {
    return SendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

UINT_PTR CMessageLoop::SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs) {
    if (id == 0 || FromHandle(hwnd) == nullptr) {
        return 0;
    }
    // The new timer starts with tickQueued false, so an old tick left in the queue would arrive
    // early and allow a second one beside it.
    DropTimerTicks(hwnd, id);
    m_timers[{hwnd, id}] = {periodMs, m_pClock->NowMs() + periodMs, false};
    m_pWaiter->Poke();
    return id;
}

bool CMessageLoop::KillTimer(HWND hwnd, UINT_PTR id) {
    auto it = m_timers.find({hwnd, id});
    if (it == m_timers.end()) {
        return false;
    }
    m_timers.erase(it);
    DropTimerTicks(hwnd, id);
    return true;
}

void CMessageLoop::WatchHandle(WatchedHandle::Value handle, WatchedHandle::Events events,
                               IHandleWatcher* watcher) {
    m_watches[handle] = {events, watcher};
}

void CMessageLoop::UnwatchHandle(WatchedHandle::Value handle) {
    m_watches.erase(handle);
}

void CMessageLoop::AddPreTranslator(IPreTranslator* translator) {
    m_translators.push_back(translator);
}

void CMessageLoop::RemovePreTranslator(IPreTranslator* translator) {
    std::erase(m_translators, translator);
}

void CMessageLoop::SetWaiter(IWaiter* waiter) {
    m_pWaiter = waiter ? waiter : &m_pollWaiter;
}

void CMessageLoop::SetClock(const IClock* clock) {
    m_pClock = clock ? clock : &m_steadyClock;
}

HWND CMessageLoop::Register(CMessageTarget* target) {
    HWND hwnd = m_nextHandle++;
    m_targets[hwnd] = target;
    return hwnd;
}

void CMessageLoop::Unregister(HWND hwnd) {
    m_targets.erase(hwnd);
    // Timers and queued messages go together with the handle; a timer left behind would keep
    // queueing ticks for a target that is gone.
    std::erase_if(m_timers, [hwnd](const auto& entry) { return entry.first.first == hwnd; });
    std::erase_if(m_queue, [hwnd](const QueuedMessage& q) { return q.msg.hwnd == hwnd; });
}

CMessageTarget* CMessageLoop::FromHandle(HWND hwnd) const {
    auto it = m_targets.find(hwnd);
    return it == m_targets.end() ? nullptr : it->second;
}

void CMessageLoop::GatherEvents() {
    GatherHandleEvents();
    GatherTimerTicks();
}

void CMessageLoop::GatherHandleEvents() {
    std::vector<WatchedHandle> handles = WatchedHandles();
    if (handles.empty() || !CPollWaiter::ReportReady(handles)) {
        return;
    }
    for (const WatchedHandle& ready : handles) {
        if (ready.reported == 0) {
            continue;
        }
        // An earlier watcher may have stopped watching this handle.
        auto it = m_watches.find(ready.handle);
        if (it != m_watches.end()) {
            it->second.watcher->OnHandleReady(ready);
        }
    }
}

void CMessageLoop::GatherTimerTicks() {
    const std::int64_t now = m_pClock->NowMs();
    for (auto& [key, timer] : m_timers) {
        // A timer several periods late still gets one tick. Ticks found in one pass are queued by
        // handle and id, not by due time.
        if (!timer.tickQueued && timer.dueMs <= now) {
            timer.tickQueued = true;
            m_queue.push_back({{key.first, WM_TIMER, key.second, 0}, true});
        }
    }
}

void CMessageLoop::OnTickTaken(const MSG& msg) {
    auto it = m_timers.find({msg.hwnd, msg.wParam});
    if (it != m_timers.end()) {
        it->second.tickQueued = false;
        // The next period counts from when the tick is taken, so a slow handler causes no burst:
        // with a period of 1000, a tick due at 5000 but taken at 5300 makes the next due at 6300.
        it->second.dueMs = m_pClock->NowMs() + it->second.periodMs;
    }
}

void CMessageLoop::DropTimerTicks(HWND hwnd, UINT_PTR id) {
    std::erase_if(m_queue, [hwnd, id](const QueuedMessage& q) {
        // The timerTick test spares a WM_TIMER that was posted through PostMessage.
        return q.timerTick && q.msg.hwnd == hwnd && q.msg.wParam == id;
    });
}

int CMessageLoop::MsUntilNextTimer() const {
    std::int64_t next = -1;
    const std::int64_t now = m_pClock->NowMs();
    for (const auto& [key, timer] : m_timers) {
        if (timer.tickQueued) {
            continue;
        }
        const std::int64_t wait = std::max<std::int64_t>(0, timer.dueMs - now);
        if (next < 0 || wait < next) {
            next = wait;
        }
    }
    // With now at 1000 and timers due at 1200 and 1500 this gives 200. The cap only affects waits
    // too long for an int; -1 passes through as no limit.
    return static_cast<int>(std::min<std::int64_t>(next, INT_MAX));
}

std::vector<WatchedHandle> CMessageLoop::WatchedHandles() const {
    std::vector<WatchedHandle> handles;
    for (const auto& [handle, watch] : m_watches) {
        if (watch.events != 0) {
            handles.push_back({handle, watch.events, 0});
        }
    }
    return handles;
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CMessageLoop::Current().PostMessage(hwnd, message, wParam, lParam);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CMessageLoop::Current().SendMessage(hwnd, message, wParam, lParam);
}

bool PeekMessage(MSG* msg, bool remove) {
    return CMessageLoop::Current().PeekMessage(msg, remove);
}

bool PumpMessage() {
    return CMessageLoop::Current().PumpMessage();
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs) {
    return CMessageLoop::Current().SetTimer(hwnd, id, periodMs);
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
    return CMessageLoop::Current().KillTimer(hwnd, id);
}

}  // namespace kestrel
