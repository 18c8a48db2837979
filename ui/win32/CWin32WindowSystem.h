#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IWaiter.h"
#include "IWindowSystem.h"

namespace kestrel {

// The window system on Windows, on the Win32 API. Each dialog is a native
// dialog built from its template (CreateDialogIndirectParamW), so the
// system does the dialog-unit conversion with the template's font, the tab
// order, the automatic radio groups and the default button. The windows
// never call a dialog: what it must see is posted to it:
// - a click on an enabled button: WM_COMMAND BN_CLICKED;
// - Enter and Esc in the window: WM_KEYDOWN VK_RETURN / VK_ESCAPE;
// - a system-menu choice and the close box: WM_SYSCOMMAND;
// - being minimised: WM_PAINT, so the dialog can draw its icon.
//
// It is also the program loop's waiter: while the loop is idle it blocks in
// MsgWaitForMultipleObjectsEx and dispatches what arrives on the native
// queue, where the sockets report.
//
// Message boxes are the system's (MessageBoxW). While one is shown, the
// system menu is open or the window is being moved or sized, the system's
// own modal loop runs instead of the program's, started from inside one of
// the program's waits (or, for a box, from the program itself). The
// program's loop is then served from there: each post and timer of the
// program's loop puts a wake-up on the native queue, whose handling
// dispatches what the program's loop has queued, and a native timer wakes
// the modal loop when the program's next timer is due. Three rules keep
// that sound:
// - the program's loop is served only while a native loop is the innermost
//   loop; inside a wait of the program's own (a handler served from the
//   native loop may wait for the router) that wait's loop does the work;
// - such a wait leaves the keyboard and mouse input on the queue for the
//   native loop further down, unless one of the program's modal dialogs was
//   opened above that loop;
// - when a wait returns after a native loop inside it has served the
//   program's loop, a no-op is posted to the program's loop: what the
//   caller of the wait is waiting for may have happened meanwhile, and its
//   loop looks again only when a message is queued.
class CWin32WindowSystem : public IWindowSystem, private IWaiter {
public:
    // What a message box showed, for tests and measurements.
    struct MessageBoxRecord {
        HWND owner;  // the dialog it belongs to, 0 for none
        std::string text;
        std::string caption;
        unsigned type;  // MB_ flags
    };
    // Told of every message box once it is on screen and waits; nativeBox is
    // the box's native window.
    using MessageBoxObserver = std::function<void(const MessageBoxRecord& box, void* nativeBox)>;
    // Told of every dialog window when it is shown.
    using DialogObserver = std::function<void(HWND dialog, bool modal)>;

    CWin32WindowSystem();
    ~CWin32WindowSystem() override;
    CWin32WindowSystem(const CWin32WindowSystem&) = delete;
    CWin32WindowSystem& operator=(const CWin32WindowSystem&) = delete;

    void SetMessageBoxObserver(MessageBoxObserver observer) {
        m_messageBoxObserver = std::move(observer);
    }
    void SetDialogObserver(DialogObserver observer) { m_dialogObserver = std::move(observer); }

    // The native window of a dialog (a native HWND), null when it has none,
    // and the dialog a native window belongs to.
    void* NativeWindow(HWND dialog) const;
    HWND DialogOf(void* nativeWindow) const;
    bool IsWaitCursorShown() const { return m_bWaitCursorShown; }

    // IWindowSystem
    bool CreateDialogWindow(HWND dialog, const DialogTemplate& dialogTemplate, HWND owner) override;
    void DestroyDialogWindow(HWND dialog) override;
    void ShowDialogWindow(HWND dialog, bool modal) override;
    std::string ControlText(HWND dialog, int controlId) const override;
    void SetControlText(HWND dialog, int controlId, const std::string& text) override;
    bool IsControlEnabled(HWND dialog, int controlId) const override;
    void EnableControl(HWND dialog, int controlId, bool enable) override;
    bool IsControlChecked(HWND dialog, int controlId) const override;
    void CheckControl(HWND dialog, int controlId, bool checked) override;
    int FocusedControl(HWND dialog) const override;
    void SetFocusedControl(HWND dialog, int controlId) override;
    bool HasSystemMenu(HWND dialog) const override;
    void AppendSystemMenuItem(HWND dialog, UINT commandId, const std::string& text) override;
    void EnableSystemMenuItem(HWND dialog, UINT commandId, bool enable) override;
    void ShowMessageBox(HWND owner, const std::string& text, const std::string& caption) override;
    void ShowWaitCursor(bool on) override;
    void SetWindowIcon(HWND dialog, HICON icon, bool large) override;
    bool IsMinimized(HWND dialog) const override;
    PixelSize ClientSize(HWND dialog) const override;
    PixelSize IconSize() const override;
    void DrawIcon(HWND dialog, HICON icon, int x, int y) override;

    // The dialogs' keyboard handling, offered every native message before it
    // is dispatched (by the waiter, and by tests that dispatch themselves).
    static bool FilterNativeMessage(void* nativeMsg);

    // System modal loops (menus, moves, message boxes) running now.
    int NativeModalDepth() const { return m_nNativeModalDepth; }

    // Called by the native window procedures.
    struct DialogWindow;
    std::intptr_t OnDialogMessage(DialogWindow& window, unsigned message, std::uintptr_t wParam,
                                  std::intptr_t lParam);
    void OnLoopWindowEvent(std::uintptr_t event);

private:
    // IWaiter
    void Wait(std::span<const WatchedHandle> handles, int timeoutMs) override;
    void Poke() override { PokeNativeLoop(); }

    bool IsNativeLoopInnermost() const;
    bool WaitTakesInput() const;
    DialogWindow* Find(HWND dialog) const;
    DialogWindow* FindNative(void* nativeWindow) const;
    void* Control(HWND dialog, int controlId) const;
    void ApplyCursor();
    void ServeProgramLoop();
    void ObserveBox();
    void EnterNativeModal();
    void LeaveNativeModal();
    static void PokeNativeLoop();
    void PlaceOnScreen(DialogWindow& window) const;

    std::map<HWND, std::unique_ptr<DialogWindow>> m_windows;
    std::vector<MessageBoxRecord> m_boxes;  // shown now, innermost last
    std::vector<bool> m_boxObserved;
    std::vector<void*> m_boxOwners;
    int m_nNativeModalDepth = 0;  // native modal loops running now
    // For each of the program loop's waits running now, innermost last: the
    // native modal loops that ran when it began.
    std::vector<int> m_waitDepths;
    // For each modal dialog shown now, innermost last: the same.
    std::vector<int> m_modalDialogDepths;
    std::vector<HWND> m_modalDialogs;
    // Messages of the program's loop dispatched from inside native loops.
    unsigned m_nServed = 0;
    bool m_bWakeQueued = false;
    void* m_loopWindow = nullptr;  // owns the boxes that have no dialog to belong to
    bool m_bWaitCursorWanted = false;
    bool m_bWaitCursorShown = false;
    MessageBoxObserver m_messageBoxObserver;
    DialogObserver m_dialogObserver;
};

}  // namespace kestrel
