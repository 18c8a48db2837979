#include "NativeLoopBridge.h"

#include <algorithm>

#include "CMessageLoop.h"
#include "CWin32WindowSystem.h"
#include "NativeQueue.h"
#include "NativeWindows.h"

namespace kestrel {

CWin32WindowSystem* g_pWindowSystem = nullptr;

namespace {

// What the hidden loop window is told: the program's loop has something to
// do; its next timer is due (a native timer); a message box may be up.
constexpr UINT kWakeMessage = WM_APP + 0x300;
constexpr UINT_PTR kLoopTimerId = 0x4B53;
constexpr UINT_PTR kBoxTimerId = 0x4B54;
constexpr const wchar_t* kLoopWindowClass = L"KestrelLoopWindow";

LRESULT CALLBACK LoopWindowProc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_pWindowSystem != nullptr) {
        if (message == kWakeMessage) {
            g_pWindowSystem->OnLoopWindowEvent(kWakeMessage);
            return 0;
        }
        if (message == WM_TIMER && (wParam == kLoopTimerId || wParam == kBoxTimerId)) {
            ::KillTimer(hwnd, wParam);
            g_pWindowSystem->OnLoopWindowEvent(wParam);
            return 0;
        }
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// The message box of this thread owned by `owner` once it is on screen.
::HWND FindShownBox(::HWND owner) {
    struct Search {
        ::HWND owner;
        ::HWND found;
    } search{owner, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](::HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t className[16] = {};
            ::GetClassNameW(window, className, 16);
            if (::lstrcmpW(className, L"#32770") == 0 &&
                ::GetWindow(window, GW_OWNER) == s->owner && ::IsWindowVisible(window) &&
                (g_pWindowSystem == nullptr || g_pWindowSystem->DialogOf(window) == 0)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

void* CreateLoopWindow() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &LoopWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kLoopWindowClass;
        return ::RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered) {
        return nullptr;
    }
    // A hidden top-level window (a message-only one cannot own a box).
    return ::CreateWindowExW(WS_EX_TOOLWINDOW, kLoopWindowClass, L"Kestrel", WS_POPUP, 0, 0, 0, 0,
                             nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

void LookForBoxSoon(void* loopWindow, unsigned delayMs) {
    ::SetTimer(static_cast<::HWND>(loopWindow), kBoxTimerId, delayMs, nullptr);
}

void CWin32WindowSystem::OnLoopWindowEvent(std::uintptr_t event) {
    if (event == kWakeMessage) {
        m_bWakeQueued = false;
    } else if (event == kBoxTimerId) {
        ObserveBox();
    }
    if (IsNativeLoopInnermost()) {
        ServeProgramLoop();
    }
}

// A native loop started since the innermost of the program's waits began
// (or with none running) is the one dispatching now.
bool CWin32WindowSystem::IsNativeLoopInnermost() const {
    const int below = m_waitDepths.empty() ? 0 : m_waitDepths.back();
    return m_nNativeModalDepth > below;
}

// Outside native loops every wait takes the input; inside one, only the
// waits of a modal dialog opened above it (the About box), whose user needs
// the keyboard and mouse.
bool CWin32WindowSystem::WaitTakesInput() const {
    return m_nNativeModalDepth == 0 ||
           (!m_modalDialogDepths.empty() && m_modalDialogDepths.back() == m_nNativeModalDepth);
}

void CWin32WindowSystem::Wait(std::span<const WatchedHandle> watched, int timeoutMs) {
    const std::vector<void*> handles = NativeQueue::HandlesOf(watched);
    const unsigned servedBefore = m_nServed;
    m_waitDepths.push_back(m_nNativeModalDepth);
    NativeQueue::WaitAndDispatch(
        timeoutMs, &CWin32WindowSystem::FilterNativeMessage, handles.data(),
        static_cast<unsigned>(handles.size()),
        WaitTakesInput() ? NativeQueue::Take::Everything : NativeQueue::Take::AllButInput);
    m_waitDepths.pop_back();
    if (m_nServed != servedBefore) {
        // A native loop ran inside this wait and handled the program's
        // messages: what the caller waits for may have come meanwhile, and
        // it looks again only once its loop finds a message queued.
        kestrel::PostMessage(0, WM_NULL, 0, 0);
    }
}

void CWin32WindowSystem::ObserveBox() {
    if (m_boxes.empty() || m_boxObserved.back()) {
        return;
    }
    const ::HWND box = FindShownBox(static_cast<::HWND>(m_boxOwners.back()));
    if (box == nullptr) {
        // Not on screen yet: look again shortly.
        LookForBoxSoon(m_loopWindow, 10);
        return;
    }
    m_boxObserved.back() = true;
    if (m_messageBoxObserver) {
        const MessageBoxRecord record = m_boxes.back();
        m_messageBoxObserver(record, box);
    }
}

void CWin32WindowSystem::EnterNativeModal() {
    ++m_nNativeModalDepth;
    // What is queued already is served as soon as the native loop runs.
    PokeNativeLoop();
}

void CWin32WindowSystem::LeaveNativeModal() {
    if (m_nNativeModalDepth > 0) {
        --m_nNativeModalDepth;
    }
}

// Inside a native modal loop, a post or timer of the program's loop puts
// one wake-up on the native queue (one at a time).
void CWin32WindowSystem::PokeNativeLoop() {
    CWin32WindowSystem* self = g_pWindowSystem;
    if (self == nullptr || self->m_nNativeModalDepth == 0 || self->m_bWakeQueued ||
        self->m_loopWindow == nullptr) {
        return;
    }
    self->m_bWakeQueued =
        ::PostMessageW(static_cast<::HWND>(self->m_loopWindow), kWakeMessage, 0, 0) != FALSE;
}

// Inside a native modal loop: dispatches what the program's loop has
// queued, then sets a native timer for its next timer, whose tick comes
// back here. Outside one, the program's own loop does this.
void CWin32WindowSystem::ServeProgramLoop() {
    CMessageLoop& loop = CMessageLoop::Current();
    MSG msg;
    while (IsNativeLoopInnermost() && loop.PeekMessage(&msg, false) && msg.message != WM_QUIT) {
        ++m_nServed;
        loop.PumpMessage();
    }
    const int next = loop.MsUntilNextTimer();
    if (next >= 0 && IsNativeLoopInnermost()) {
        ::SetTimer(static_cast<::HWND>(m_loopWindow), kLoopTimerId,
                   static_cast<UINT>(std::max(next, 1)), nullptr);
    }
}

}  // namespace kestrel
