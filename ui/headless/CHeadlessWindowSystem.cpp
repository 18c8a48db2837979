#include "CHeadlessWindowSystem.h"

#include "CMessageLoop.h"
#include "ResourceIds.h"

namespace kestrel {

namespace {

bool IsPushButton(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton;
}

// Dialog units to pixels for a 9-point font on a 96-dpi screen: a quarter of
// the average character width across, an eighth of its height down.
PixelSize DialogUnitsToPixels(int width, int height) {
    // Multiplying before dividing keeps the fraction until the end: 200 by 100 units give 300 by
    // 187 pixels, the 187.5 being rounded down.
    return {width * 6 / 4, height * 15 / 8};
}

}  // namespace

// Replaces the whole text rather than adding to it, and posts no message. It fails for a missing
// or disabled control and for one that is not an edit field.
bool CHeadlessWindowSystem::Type(HWND dialog, int controlId, const std::string& text) {
    Control* control = FindEnabledControl(dialog, controlId);
    if (control == nullptr || control->layout->kind != ControlKind::Edit) {
        return false;
    }
    // The window needs no null check here, because FindEnabledControl has just found a control in
    // it.
    FindWindow(dialog)->focused = controlId;
    control->text = text;
    return true;
}

bool CHeadlessWindowSystem::ClickRadio(HWND dialog, int controlId) {
    Control* control = FindEnabledControl(dialog, controlId);
    if (control == nullptr || control->layout->kind != ControlKind::AutoRadioButton) {
        return false;
    }
    Window& window = *FindWindow(dialog);
    window.focused = controlId;
    // The new selection is complete before the message is posted, so a handler that reads the
    // buttons sees the state after the click. If PostMessage fails, the selection still stands.
    control->checked = true;
    UncheckRestOfGroup(window, *control);
    return PostMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(controlId), BN_CLICKED),
                       0);
}

bool CHeadlessWindowSystem::PressButton(HWND dialog, int controlId) {
    Control* control = FindEnabledControl(dialog, controlId);
    if (control == nullptr || !IsPushButton(control->layout->kind)) {
        return false;
    }
    FindWindow(dialog)->focused = controlId;
    // The low word carries the control's id and the high word the notification code, the layout a
    // WM_COMMAND handler unpacks.
    return PostMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(controlId), BN_CLICKED),
                       0);
}

// The key goes to the dialog itself, whichever control has the focus, and changes no control text.
bool CHeadlessWindowSystem::PressKey(HWND dialog, WPARAM virtualKey) {
    return HasWindow(dialog) && PostMessage(dialog, WM_KEYDOWN, virtualKey, 0);
}

bool CHeadlessWindowSystem::ChooseSystemCommand(HWND dialog, UINT commandId) {
    for (const MenuItem& item : SystemMenu(dialog)) {
        if (item.commandId == commandId && !item.enabled) {
            return false;
        }
    }
    return HasWindow(dialog) && PostMessage(dialog, WM_SYSCOMMAND, commandId, 0);
}

// Only asks: the window stays until something calls DestroyDialogWindow, so the dialog code
// decides what a close request does.
bool CHeadlessWindowSystem::CloseWindow(HWND dialog) {
    return ChooseSystemCommand(dialog, SC_CLOSE);
}

// Changes the flag that IsMinimized reports and nothing else; no message is posted, so a repaint
// has to be requested with Repaint.
void CHeadlessWindowSystem::SetMinimized(HWND dialog, bool minimized) {
    if (Window* window = FindWindow(dialog)) {
        window->minimized = minimized;
    }
}

void CHeadlessWindowSystem::SetClientSize(HWND dialog, PixelSize size) {
    if (Window* window = FindWindow(dialog)) {
        window->clientSize = size;
    }
}

bool CHeadlessWindowSystem::Repaint(HWND dialog) {
    return HasWindow(dialog) && PostMessage(dialog, WM_PAINT, 0, 0);
}

bool CHeadlessWindowSystem::HasWindow(HWND dialog) const {
    return FindWindow(dialog) != nullptr;
}

bool CHeadlessWindowSystem::IsShown(HWND dialog) const {
    const Window* window = FindWindow(dialog);
    return window != nullptr && window->shown;
}

int CHeadlessWindowSystem::TemplateOf(HWND dialog) const {
    const Window* window = FindWindow(dialog);
    return window ? window->layout->id : 0;
}

// The texts come in the order the boxes were shown, the oldest first, and include those of every
// owner.
std::vector<std::string> CHeadlessWindowSystem::MessageTexts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRecord& box : m_messageBoxes) {
        texts.push_back(box.text);
    }
    return texts;
}

std::vector<CHeadlessWindowSystem::MenuItem> CHeadlessWindowSystem::SystemMenu(HWND dialog) const {
    const Window* window = FindWindow(dialog);
    return window ? window->systemMenu : std::vector<MenuItem>{};
}

HICON CHeadlessWindowSystem::WindowIcon(HWND dialog, bool large) const {
    const Window* window = FindWindow(dialog);
    if (window == nullptr) {
        return 0;
    }
    return large ? window->largeIcon : window->smallIcon;
}

std::vector<CHeadlessWindowSystem::DrawnIcon> CHeadlessWindowSystem::DrawnIcons(HWND dialog) const {
    const Window* window = FindWindow(dialog);
    return window ? window->drawnIcons : std::vector<DrawnIcon>{};
}

bool CHeadlessWindowSystem::CreateDialogWindow(HWND dialog, const DialogTemplate& dialogTemplate,
                                               HWND owner) {
    // The caller chooses the handle. Zero stands for no window, and a handle in use is refused so
    // that a live window is not replaced.
    if (dialog == 0 || HasWindow(dialog)) {
        return false;
    }
    Window window;
    // Only the address is kept, here and for each control below, so the template and its control
    // array must outlive the window.
    window.layout = &dialogTemplate;
    window.owner = owner;
    window.clientSize = DialogUnitsToPixels(dialogTemplate.width, dialogTemplate.height);
    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& layout = dialogTemplate.controls[i];
        // A template control may have no text; a null pointer must not reach std::string, so it
        // becomes an empty one.
        window.controls.push_back({&layout, layout.text ? layout.text : ""});
    }
    m_windows.emplace(dialog, std::move(window));
    return true;
}

// Pointers obtained earlier from FindWindow or FindControl for this dialog are invalid afterwards.
// An unknown handle is ignored.
void CHeadlessWindowSystem::DestroyDialogWindow(HWND dialog) {
    m_windows.erase(dialog);
}

void CHeadlessWindowSystem::ShowDialogWindow(HWND dialog, bool modal) {
    Window* window = FindWindow(dialog);
    if (window == nullptr) {
        return;
    }
    // Set before the observer runs, so the observer already finds the window shown. The window
    // pointer is not used after that call, since the observer may act on the dialog.
    window->shown = true;
    if (m_dialogObserver) {
        m_dialogObserver(dialog, window->layout->id, modal);
    }
}

// An empty result can mean an empty control, a missing control or a missing window.
std::string CHeadlessWindowSystem::ControlText(HWND dialog, int controlId) const {
    const Window* window = FindWindow(dialog);
    const Control* control = window ? FindControl(*window, controlId) : nullptr;
    return control ? control->text : std::string();
}

void CHeadlessWindowSystem::SetControlText(HWND dialog, int controlId, const std::string& text) {
    Window* window = FindWindow(dialog);
    if (Control* control = window ? FindControl(*window, controlId) : nullptr) {
        control->text = text;
    }
}

bool CHeadlessWindowSystem::IsControlEnabled(HWND dialog, int controlId) const {
    const Window* window = FindWindow(dialog);
    const Control* control = window ? FindControl(*window, controlId) : nullptr;
    return control != nullptr && control->enabled;
}

void CHeadlessWindowSystem::EnableControl(HWND dialog, int controlId, bool enable) {
    Window* window = FindWindow(dialog);
    Control* control = window ? FindControl(*window, controlId) : nullptr;
    if (control == nullptr) {
        return;
    }
    control->enabled = enable;
    // A disabled control cannot keep the keyboard focus.
    if (!enable && window->focused == controlId) {
        window->focused = 0;
    }
}

bool CHeadlessWindowSystem::IsControlChecked(HWND dialog, int controlId) const {
    const Window* window = FindWindow(dialog);
    const Control* control = window ? FindControl(*window, controlId) : nullptr;
    return control != nullptr && control->checked;
}

// Sets just this control. Unlike ClickRadio it leaves the other buttons of a group alone, so the
// caller has to clear them, and it posts no message.
void CHeadlessWindowSystem::CheckControl(HWND dialog, int controlId, bool checked) {
    Window* window = FindWindow(dialog);
    if (Control* control = window ? FindControl(*window, controlId) : nullptr) {
        control->checked = checked;
    }
}

int CHeadlessWindowSystem::FocusedControl(HWND dialog) const {
    const Window* window = FindWindow(dialog);
    return window ? window->focused : 0;
}

// A missing or disabled control leaves the focus where it was, in keeping with EnableControl,
// which takes the focus from a control it disables.
void CHeadlessWindowSystem::SetFocusedControl(HWND dialog, int controlId) {
    Window* window = FindWindow(dialog);
    const Control* control = window ? FindControl(*window, controlId) : nullptr;
    if (control != nullptr && control->enabled) {
        window->focused = controlId;
    }
}

bool CHeadlessWindowSystem::HasSystemMenu(HWND dialog) const {
    const Window* window = FindWindow(dialog);
    return window != nullptr && (window->layout->styles & DLG_SYSMENU) != 0;
}

// The item is dropped without notice when the window is unknown or its template lacks DLG_SYSMENU.
void CHeadlessWindowSystem::AppendSystemMenuItem(HWND dialog, UINT commandId,
                                                 const std::string& text) {
    if (HasSystemMenu(dialog)) {
        FindWindow(dialog)->systemMenu.push_back({commandId, text});
    }
}

void CHeadlessWindowSystem::EnableSystemMenuItem(HWND dialog, UINT commandId, bool enable) {
    if (Window* window = FindWindow(dialog)) {
        for (MenuItem& item : window->systemMenu) {
            if (item.commandId == commandId) {
                item.enabled = enable;
            }
        }
    }
}

void CHeadlessWindowSystem::ShowMessageBox(HWND owner, const std::string& text,
                                           const std::string& caption) {
    // Recorded before the observer is called, so MessageTexts already includes this box while the
    // observer runs. There is no waiting for an answer.
    m_messageBoxes.push_back({owner, text, caption});
    if (m_messageBoxObserver) {
        // A copy: the observer may show another box, which grows the list.
        const MessageBoxRecord box = m_messageBoxes.back();
        m_messageBoxObserver(box);
    }
}

void CHeadlessWindowSystem::SetWindowIcon(HWND dialog, HICON icon, bool large) {
    if (Window* window = FindWindow(dialog)) {
        (large ? window->largeIcon : window->smallIcon) = icon;
    }
}

bool CHeadlessWindowSystem::IsMinimized(HWND dialog) const {
    const Window* window = FindWindow(dialog);
    return window != nullptr && window->minimized;
}

PixelSize CHeadlessWindowSystem::ClientSize(HWND dialog) const {
    const Window* window = FindWindow(dialog);
    return window ? window->clientSize : PixelSize{};
}

void CHeadlessWindowSystem::DrawIcon(HWND dialog, HICON icon, int x, int y) {
    if (Window* window = FindWindow(dialog)) {
        // Drawings add up over repaints; the list is not cleared here before a new one.
        window->drawnIcons.push_back({icon, x, y});
    }
}

CHeadlessWindowSystem::Window* CHeadlessWindowSystem::FindWindow(HWND dialog) {
    auto it = m_windows.find(dialog);
    return it == m_windows.end() ? nullptr : &it->second;
}

const CHeadlessWindowSystem::Window* CHeadlessWindowSystem::FindWindow(HWND dialog) const {
    auto it = m_windows.find(dialog);
    return it == m_windows.end() ? nullptr : &it->second;
}

CHeadlessWindowSystem::Control* CHeadlessWindowSystem::FindControl(Window& window, int controlId) {
    for (Control& control : window.controls) {
        // IDC_STATIC is an id that labels share, so it identifies no single control and never
        // matches. For other ids the first control in template order wins.
        if (control.layout->id == controlId && controlId != IDC_STATIC) {
            return &control;
        }
    }
    return nullptr;
}

const CHeadlessWindowSystem::Control* CHeadlessWindowSystem::FindControl(const Window& window,
                                                                         int controlId) {
    // The cast lets both versions share one search. It is sound because that search changes
    // nothing and the result is returned as const again.
    return FindControl(const_cast<Window&>(window), controlId);
}

// The user actions look up controls here, so a disabled control refuses input just as a missing
// one does. The dialog code's setters use FindControl and can still change a disabled control.
CHeadlessWindowSystem::Control* CHeadlessWindowSystem::FindEnabledControl(HWND dialog,
                                                                          int controlId) {
    Window* window = FindWindow(dialog);
    Control* control = window ? FindControl(*window, controlId) : nullptr;
    return control != nullptr && control->enabled ? control : nullptr;
}

// An automatic radio button's group runs from the nearest control at or
// before it that starts a group to the next one that starts a group.
void CHeadlessWindowSystem::UncheckRestOfGroup(Window& window, const Control& clicked) {
    // The position comes from pointer arithmetic, so clicked must be an element of this window's
    // own controls and not a copy.
    std::size_t index = static_cast<std::size_t>(&clicked - window.controls.data());
    std::size_t first = index;
    // Walks back until the current button starts a group or the control before it is not a radio
    // button. With radio buttons A, B, C, D where A and D start groups, a click on C goes from 2
    // to 0.
    while (first > 0 && (window.controls[first].layout->styles & CTL_GROUP) == 0 &&
           window.controls[first - 1].layout->kind == ControlKind::AutoRadioButton) {
        --first;
    }
    for (std::size_t i = first; i < window.controls.size(); ++i) {
        Control& control = window.controls[i];
        // The first button usually carries CTL_GROUP itself, so the flag ends the group only on
        // later ones. In the example A and B are cleared, C is kept and D stops the loop.
        if (control.layout->kind != ControlKind::AutoRadioButton ||
            (i != first && (control.layout->styles & CTL_GROUP) != 0)) {
            break;
        }
        if (&control != &clicked) {
            control.checked = false;
        }
    }
}

}  // namespace kestrel
