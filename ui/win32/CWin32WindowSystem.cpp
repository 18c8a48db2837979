#include "CWin32WindowSystem.h"

#include <algorithm>

#include "CDialogTemplateBuilder.h"
#include "CMessageLoop.h"
#include "NativeLoopBridge.h"
#include "NativeQueue.h"
#include "NativeWindows.h"
#include "TextFitting.h"
#include "WideText.h"

namespace kestrel {

struct CWin32WindowSystem::DialogWindow {
    ~DialogWindow() {
        for (HFONT font : labelFonts) {
            ::DeleteObject(font);
        }
    }
    HWND dialog = 0;
    ::HWND native = nullptr;
    ::HWND owner = nullptr;
    const DialogTemplate* dialogTemplate = nullptr;
    CWin32WindowSystem* system = nullptr;
    bool ownerDisabled = false;     // shown modal: the owner takes no input meanwhile
    int lastFocus = 0;              // the focused control when the window was last active
    std::vector<HFONT> labelFonts;  // fonts of labels and buttons that did not fit, owned
};

namespace {

std::string WindowText(::HWND window) {
    if (window == nullptr) {
        return std::string();
    }
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return Utf8FromWide(text);
}

INT_PTR CALLBACK DialogProc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    using DialogWindow = CWin32WindowSystem::DialogWindow;
    if (message == WM_INITDIALOG) {
        auto* window = reinterpret_cast<DialogWindow*>(lParam);
        window->native = hwnd;
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return FALSE;  // the dialog sets the focus itself
    }
    auto* window = reinterpret_cast<DialogWindow*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (window == nullptr) {
        return FALSE;
    }
    return window->system->OnDialogMessage(*window, message, wParam, lParam);
}

bool IsGroupBox(::HWND control) {
    wchar_t className[16] = {};
    ::GetClassNameW(control, className, 16);
    return ::lstrcmpiW(className, L"Button") == 0 &&
           (::GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// The system converts a control's position and size from dialog units each
// on its own, so at some DPIs a group box ends a pixel below where the
// template's next box begins, and the next box covers its bottom border.
// A group box's bottom is put where the template's bottom edge converts to,
// as one point, which is where the box below it starts.
void AlignGroupBoxBottom(::HWND dialog, ::HWND box, const ControlTemplate& control) {
    RECT edges{control.x, control.y, control.x + control.width, control.y + control.height};
    ::MapDialogRect(dialog, &edges);
    RECT place{};
    ::GetWindowRect(box, &place);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    if (place.bottom != edges.bottom) {
        ::SetWindowPos(box, nullptr, 0, 0, place.right - place.left, edges.bottom - place.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// A password field's text goes to this program's own thread only. Windows
// refuses WM_GETTEXT from other processes for a password edit; Wine hands
// the text over, to any process of the desktop that asks. A request sent
// from another thread (this program reads its controls on its own thread
// only) gets an empty text.
constexpr UINT_PTR kPasswordGuardId = 0x4B55;

LRESULT CALLBACK GuardPassword(::HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR) {
    const bool asksForText = message == WM_GETTEXT || message == WM_GETTEXTLENGTH;
    if (asksForText && (::InSendMessageEx(nullptr) & ISMEX_SEND) != 0) {
        if (message == WM_GETTEXT && wParam > 0 && lParam != 0) {
            *reinterpret_cast<wchar_t*>(lParam) = L'\0';
        }
        return 0;
    }
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(control, &GuardPassword, kPasswordGuardId);
    }
    return ::DefSubclassProc(control, message, wParam, lParam);
}

bool IsPasswordEdit(::HWND control) {
    wchar_t className[16] = {};
    ::GetClassNameW(control, className, 16);
    return ::lstrcmpiW(className, L"Edit") == 0 &&
           (::GetWindowLongW(control, GWL_STYLE) & ES_PASSWORD) != 0;
}

bool IsButton(::HWND control) {
    wchar_t className[16] = {};
    ::GetClassNameW(control, className, 16);
    return ::lstrcmpiW(className, L"Button") == 0;
}

}  // namespace

CWin32WindowSystem::CWin32WindowSystem() {
    g_pWindowSystem = this;
    m_loopWindow = CreateLoopWindow();
    CMessageLoop::Current().SetWaiter(this);
}

CWin32WindowSystem::~CWin32WindowSystem() {
    CMessageLoop::Current().SetWaiter(nullptr);
    m_bWaitCursorWanted = false;
    ApplyCursor();
    for (auto& [dialog, window] : m_windows) {
        if (window->native != nullptr) {
            ::SetWindowLongPtrW(window->native, DWLP_USER, 0);
            ::DestroyWindow(window->native);
        }
    }
    m_windows.clear();
    if (m_loopWindow != nullptr) {
        ::DestroyWindow(static_cast<::HWND>(m_loopWindow));
    }
    g_pWindowSystem = nullptr;
}

void* CWin32WindowSystem::NativeWindow(HWND dialog) const {
    const DialogWindow* window = Find(dialog);
    return window ? window->native : nullptr;
}

HWND CWin32WindowSystem::DialogOf(void* nativeWindow) const {
    const DialogWindow* window = FindNative(nativeWindow);
    return window ? window->dialog : 0;
}

bool CWin32WindowSystem::CreateDialogWindow(HWND dialog, const DialogTemplate& dialogTemplate,
                                            HWND owner) {
    if (dialog == 0 || Find(dialog) != nullptr) {
        return false;
    }
    auto window = std::make_unique<DialogWindow>();
    window->dialog = dialog;
    window->dialogTemplate = &dialogTemplate;
    window->system = this;
    const DialogWindow* ownerWindow = Find(owner);
    window->owner = ownerWindow ? ownerWindow->native : nullptr;
    const CDialogTemplateBuilder builder(dialogTemplate, InstalledFace(dialogTemplate.fontName));
    const ::HWND native = ::CreateDialogIndirectParamW(
        ::GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(builder.Data()), window->owner,
        &DialogProc, reinterpret_cast<LPARAM>(window.get()));
    if (native == nullptr) {
        return false;
    }
    int index = 0;
    for (::HWND child = ::GetWindow(native, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT), ++index) {
        if (IsGroupBox(child) && index < dialogTemplate.controlCount) {
            AlignGroupBoxBottom(native, child, dialogTemplate.controls[index]);
        }
        if (IsPasswordEdit(child)) {
            ::SetWindowSubclass(child, &GuardPassword, kPasswordGuardId, 0);
        }
        if (const HFONT font = FitControlText(child)) {
            window->labelFonts.push_back(font);
        }
    }
    m_windows[dialog] = std::move(window);
    return true;
}

void CWin32WindowSystem::DestroyDialogWindow(HWND dialog) {
    auto it = m_windows.find(dialog);
    if (it == m_windows.end()) {
        return;
    }
    DialogWindow& window = *it->second;
    // The owner takes input again before this window goes, so that the
    // system hands the activation back to it.
    if (window.ownerDisabled && window.owner != nullptr) {
        ::EnableWindow(window.owner, TRUE);
    }
    for (std::size_t i = m_modalDialogs.size(); i-- > 0;) {
        if (m_modalDialogs[i] == dialog) {
            m_modalDialogs.erase(m_modalDialogs.begin() + static_cast<std::ptrdiff_t>(i));
            m_modalDialogDepths.erase(m_modalDialogDepths.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (window.native != nullptr) {
        ::SetWindowLongPtrW(window.native, DWLP_USER, 0);
        ::DestroyWindow(window.native);
    }
    m_windows.erase(it);
}

void CWin32WindowSystem::ShowDialogWindow(HWND dialog, bool modal) {
    DialogWindow* window = Find(dialog);
    if (window == nullptr) {
        return;
    }
    if (modal && window->owner != nullptr && !window->ownerDisabled) {
        ::EnableWindow(window->owner, FALSE);
        window->ownerDisabled = true;
    }
    if (modal) {
        m_modalDialogs.push_back(dialog);
        m_modalDialogDepths.push_back(m_nNativeModalDepth);
    }
    PlaceOnScreen(*window);
    ::ShowWindow(window->native, SW_SHOW);
    ::SetForegroundWindow(window->native);
    ::SetActiveWindow(window->native);
    if (m_dialogObserver) {
        m_dialogObserver(dialog, modal);
    }
}

std::string CWin32WindowSystem::ControlText(HWND dialog, int controlId) const {
    return WindowText(static_cast<::HWND>(Control(dialog, controlId)));
}

void CWin32WindowSystem::SetControlText(HWND dialog, int controlId, const std::string& text) {
    if (auto* control = static_cast<::HWND>(Control(dialog, controlId))) {
        ::SetWindowTextW(control, WideFromUtf8(text).c_str());
    }
}

bool CWin32WindowSystem::IsControlEnabled(HWND dialog, int controlId) const {
    auto* control = static_cast<::HWND>(Control(dialog, controlId));
    return control != nullptr && ::IsWindowEnabled(control);
}

void CWin32WindowSystem::EnableControl(HWND dialog, int controlId, bool enable) {
    if (auto* control = static_cast<::HWND>(Control(dialog, controlId))) {
        ::EnableWindow(control, enable ? TRUE : FALSE);
    }
}

bool CWin32WindowSystem::IsControlChecked(HWND dialog, int controlId) const {
    auto* control = static_cast<::HWND>(Control(dialog, controlId));
    return control != nullptr && ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Unlike a click, this changes one button only, as CheckDlgButton does.
void CWin32WindowSystem::CheckControl(HWND dialog, int controlId, bool checked) {
    if (auto* control = static_cast<::HWND>(Control(dialog, controlId))) {
        ::SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

// The control that has, or will have when the window is active again, the
// keyboard focus.
int CWin32WindowSystem::FocusedControl(HWND dialog) const {
    const DialogWindow* window = Find(dialog);
    if (window == nullptr) {
        return 0;
    }
    const ::HWND focused = ::GetFocus();
    if (focused != nullptr && ::GetParent(focused) == window->native) {
        return ::IsWindowEnabled(focused) ? ::GetDlgCtrlID(focused) : 0;
    }
    auto* remembered = static_cast<::HWND>(Control(dialog, window->lastFocus));
    return remembered != nullptr && ::IsWindowEnabled(remembered) ? window->lastFocus : 0;
}

void CWin32WindowSystem::SetFocusedControl(HWND dialog, int controlId) {
    DialogWindow* window = Find(dialog);
    auto* control = static_cast<::HWND>(Control(dialog, controlId));
    if (window == nullptr || control == nullptr || !::IsWindowEnabled(control)) {
        return;
    }
    window->lastFocus = controlId;
    // WM_NEXTDLGCTL moves the focus the way the dialog manager does, the
    // default button's frame included.
    ::SendMessageW(window->native, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

bool CWin32WindowSystem::HasSystemMenu(HWND dialog) const {
    const DialogWindow* window = Find(dialog);
    return window != nullptr && ::GetSystemMenu(window->native, FALSE) != nullptr;
}

void CWin32WindowSystem::AppendSystemMenuItem(HWND dialog, UINT commandId,
                                              const std::string& text) {
    const DialogWindow* window = Find(dialog);
    const HMENU menu = window ? ::GetSystemMenu(window->native, FALSE) : nullptr;
    if (menu == nullptr) {
        return;
    }
    if (commandId == 0) {
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
        ::AppendMenuW(menu, MF_STRING, commandId, WideFromUtf8(text).c_str());
    }
}

// Greyed, an item cannot be chosen from the menu.
void CWin32WindowSystem::EnableSystemMenuItem(HWND dialog, UINT commandId, bool enable) {
    const DialogWindow* window = Find(dialog);
    if (const HMENU menu = window ? ::GetSystemMenu(window->native, FALSE) : nullptr) {
        ::EnableMenuItem(menu, commandId, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
    }
}

void CWin32WindowSystem::ShowMessageBox(HWND owner, const std::string& text,
                                        const std::string& caption) {
    const DialogWindow* ownerWindow = Find(owner);
    const ::HWND ownerNative =
        ownerWindow ? ownerWindow->native : static_cast<::HWND>(m_loopWindow);
    constexpr unsigned kType = MB_OK | MB_ICONEXCLAMATION;
    m_boxes.push_back({ownerWindow ? owner : 0, text, caption, kType});
    m_boxObserved.push_back(false);
    m_boxOwners.push_back(ownerNative);
    ApplyCursor();
    EnterNativeModal();
    // Looks for the box once its loop has shown it (timers come only when
    // the queue has run empty, which is when the box is first shown).
    LookForBoxSoon(m_loopWindow, 1);
    ::MessageBoxW(ownerNative, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), kType);
    LeaveNativeModal();
    m_boxes.pop_back();
    m_boxObserved.pop_back();
    m_boxOwners.pop_back();
    ApplyCursor();
}

void CWin32WindowSystem::ShowWaitCursor(bool on) {
    m_bWaitCursorWanted = on;
    ApplyCursor();
}

// The wait cursor covers every window of the program, except while a
// message box waits for its answer: the user needs the arrow to press OK.
void CWin32WindowSystem::ApplyCursor() {
    m_bWaitCursorShown = m_bWaitCursorWanted && m_boxes.empty();
    ::SetCursor(::LoadCursorW(nullptr, m_bWaitCursorShown ? IDC_WAIT : IDC_ARROW));
}

void CWin32WindowSystem::SetWindowIcon(HWND dialog, HICON icon, bool large) {
    const DialogWindow* window = Find(dialog);
    if (window == nullptr) {
        return;
    }
    const int size = ::GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON);
    auto nativeIcon =
        static_cast<::HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon),
                                              IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
    ::SendMessageW(window->native, WM_SETICON, large ? ICON_BIG : ICON_SMALL,
                   reinterpret_cast<LPARAM>(nativeIcon));
}

bool CWin32WindowSystem::IsMinimized(HWND dialog) const {
    const DialogWindow* window = Find(dialog);
    return window != nullptr && ::IsIconic(window->native);
}

PixelSize CWin32WindowSystem::ClientSize(HWND dialog) const {
    const DialogWindow* window = Find(dialog);
    RECT area{};
    if (window == nullptr || !::GetClientRect(window->native, &area)) {
        return {};
    }
    return {area.right - area.left, area.bottom - area.top};
}

PixelSize CWin32WindowSystem::IconSize() const {
    return {::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)};
}

void CWin32WindowSystem::DrawIcon(HWND dialog, HICON icon, int x, int y) {
    const DialogWindow* window = Find(dialog);
    if (window == nullptr) {
        return;
    }
    auto nativeIcon =
        static_cast<::HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon),
                                              IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    if (nativeIcon == nullptr) {
        return;
    }
    const HDC dc = ::GetDC(window->native);
    ::DrawIcon(dc, x, y, nativeIcon);
    ::ReleaseDC(window->native, dc);
}

std::intptr_t CWin32WindowSystem::OnDialogMessage(DialogWindow& window, unsigned message,
                                                  std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case WM_COMMAND: {
            // Only a press of an enabled button is the dialog's; the dialog
            // manager's own IDOK and IDCANCEL (lParam 0) are not.
            const auto control = reinterpret_cast<::HWND>(lParam);
            if (HIWORD(wParam) == BN_CLICKED && control != nullptr && IsButton(control) &&
                ::IsWindowEnabled(control)) {
                kestrel::PostMessage(window.dialog, WM_COMMAND, MAKEWPARAM(LOWORD(wParam), BN_CLICKED), 0);
            }
            return TRUE;
        }
        case WM_SYSCOMMAND: {
            // The close box, Alt+F4 and the items the dialog added are its
            // own to handle (it may refuse to close); moving and the like
            // stay the system's.
            const UINT command = static_cast<UINT>(wParam) & SC_COMMAND_MASK;
            if (command == SC_CLOSE || command < 0xF000) {
                kestrel::PostMessage(window.dialog, WM_SYSCOMMAND, command == SC_CLOSE ? SC_CLOSE : wParam,
                              0);
                return TRUE;
            }
            return FALSE;
        }
        case WM_CLOSE:
            return TRUE;  // closing is asked through WM_SYSCOMMAND
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) {
                kestrel::PostMessage(window.dialog, WM_PAINT, 0, 0);
            }
            return FALSE;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                const ::HWND focused = ::GetFocus();
                if (focused != nullptr && ::GetParent(focused) == window.native) {
                    window.lastFocus = ::GetDlgCtrlID(focused);
                }
            }
            return FALSE;
        case WM_SETCURSOR:
            if (m_bWaitCursorShown) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
                ::SetWindowLongPtrW(window.native, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        case WM_ENTERMENULOOP:
        case WM_ENTERSIZEMOVE:
            EnterNativeModal();
            return FALSE;
        case WM_EXITMENULOOP:
        case WM_EXITSIZEMOVE:
            LeaveNativeModal();
            return FALSE;
        default:
            return FALSE;
    }
}

CWin32WindowSystem::DialogWindow* CWin32WindowSystem::Find(HWND dialog) const {
    auto it = m_windows.find(dialog);
    return it == m_windows.end() ? nullptr : it->second.get();
}

CWin32WindowSystem::DialogWindow* CWin32WindowSystem::FindNative(void* nativeWindow) const {
    for (const auto& [dialog, window] : m_windows) {
        if (window->native == nativeWindow) {
            return window.get();
        }
    }
    return nullptr;
}

void* CWin32WindowSystem::Control(HWND dialog, int controlId) const {
    const DialogWindow* window = Find(dialog);
    if (window == nullptr || controlId == IDC_STATIC || controlId == 0) {
        return nullptr;
    }
    return ::GetDlgItem(window->native, controlId);
}

// A dialog with an owner is centred over it, the main window on the screen.
void CWin32WindowSystem::PlaceOnScreen(DialogWindow& window) const {
    RECT area{};
    if (window.owner != nullptr) {
        ::GetWindowRect(window.owner, &area);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT frame{};
    ::GetWindowRect(window.native, &frame);
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    const LONG x = std::max<LONG>(0, (area.left + area.right - width) / 2);
    const LONG y = std::max<LONG>(0, (area.top + area.bottom - height) / 2);
    ::SetWindowPos(window.native, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Enter and Esc are the dialog's keyboard handling, posted to it; the rest
// (Tab, the arrow keys in a radio group, Alt+Space) is the dialog manager's.
bool CWin32WindowSystem::FilterNativeMessage(void* nativeMsg) {
    auto& msg = *static_cast<::MSG*>(nativeMsg);
    if (g_pWindowSystem == nullptr || msg.hwnd == nullptr) {
        return false;
    }
    const ::HWND root = ::GetAncestor(msg.hwnd, GA_ROOT);
    const DialogWindow* window = g_pWindowSystem->FindNative(root);
    if (window == nullptr) {
        return false;
    }
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
        kestrel::PostMessage(window->dialog, WM_KEYDOWN, msg.wParam, 0);
        return true;
    }
    return ::IsDialogMessageW(window->native, &msg) != FALSE;
}

}  // namespace kestrel
