/*
 * Runs template-based dialogs. Create makes and attaches the window, registers the dialog for
 * pre-translation and calls OnInitDialog; DoModal then pumps messages until EndDialog sets the
 * ended flag, and destroys the window itself. PreTranslateMessage turns Enter and Esc into
 * WM_COMMAND messages, so keys and clicks meet in OnCommand, which leads to OnOK or OnCancel.
 * Values pass through UpdateData, which hands DoDataExchange an exchange for one direction.
 */
#include "CDialog.h"

#include "CDataExchange.h"
#include "CMessageLoop.h"
#include "CWinApp.h"
#include "IWindowSystem.h"
#include "ResourceIds.h"

namespace kestrel {

CDialog::CDialog(int templateId, CWnd* parent)
    : m_pTemplate(FindDialogTemplate(templateId)), m_pParent(parent) {}

CDialog::~CDialog() {
    // Also takes the dialog off the message loop's pre-translators, which would otherwise be left
    // with a destroyed object.
    DestroyWindow();
}

INT_PTR CDialog::DoModal() {
    if (!Create()) {
        return -1;
    }
    WindowSystem()->ShowDialogWindow(GetSafeHwnd(), true);
    CMessageLoop& loop = CMessageLoop::Current();
    while (!m_bEnded) {
        if (!loop.PumpMessage()) {
            // A quit request ends the dialog and is left for the loops
            // further out.
            loop.PostQuitMessage(0);
            break;
        }
    }
    DestroyWindow();
    // Still -1 if a quit request ended the loop without an EndDialog.
    return m_nModalResult;
}

bool CDialog::Create() {
    CWinApp* app = AfxGetApp();
    if (HasWindow() || app == nullptr || m_pTemplate == nullptr) {
        return false;
    }
    IWindowSystem& windowSystem = app->WindowSystem();
    // Without a parent the dialog belongs to the main window, unless it is
    // the main window itself.
    const CWnd* ownerWnd = m_pParent ? m_pParent : AfxGetMainWnd();
    const HWND owner = ownerWnd && ownerWnd != this ? ownerWnd->GetSafeHwnd() : 0;
    if (!windowSystem.CreateDialogWindow(GetSafeHwnd(), *m_pTemplate, owner)) {
        return false;
    }
    // Attached before OnInitDialog, whose data exchange already works on the controls.
    AttachWindow(&windowSystem);
    m_bEnded = false;
    m_nModalResult = -1;
    CMessageLoop::Current().AddPreTranslator(this);
    m_bTranslating = true;
    // An OnInitDialog that returns false keeps the focus as it left it.
    if (OnInitDialog()) {
        FocusFirstTabStop();
    }
    return true;
}

// Each half checks its own state, so a repeated call, such as the destructor's after DoModal's,
// does nothing more.
void CDialog::DestroyWindow() {
    if (m_bTranslating) {
        CMessageLoop::Current().RemovePreTranslator(this);
        m_bTranslating = false;
    }
    if (HasWindow()) {
        WindowSystem()->DestroyDialogWindow(GetSafeHwnd());
        DetachWindow();
    }
}

// Only records the result; the window stays until DoModal's loop sees the flag after the current
// message, or until the caller destroys it.
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_bEnded = true;
}

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return exchange.AllTextConverted();
}

// For radio buttons A (CTL_GROUP), B and C (CTL_GROUP) in a row, a start at A gives {A, B}; the
// CTL_GROUP of the first button itself does not end the group.
std::vector<int> CDialog::RadioGroup(int firstId) const {
    std::vector<int> group;
    if (m_pTemplate == nullptr) {
        return group;
    }
    const ControlTemplate* first = FindControl(*m_pTemplate, firstId);
    if (first == nullptr || first->kind != ControlKind::AutoRadioButton) {
        return group;
    }
    const ControlTemplate* end = m_pTemplate->controls + m_pTemplate->controlCount;
    for (const ControlTemplate* control = first; control != end; ++control) {
        const bool startsAnotherGroup = control != first && (control->styles & CTL_GROUP) != 0;
        if (control->kind != ControlKind::AutoRadioButton || startsAnotherGroup) {
            break;
        }
        group.push_back(control->id);
    }
    return group;
}

int CDialog::DefaultButtonId() const {
    if (m_pTemplate != nullptr) {
        for (int i = 0; i < m_pTemplate->controlCount; ++i) {
            if (m_pTemplate->controls[i].kind == ControlKind::DefPushButton) {
                return m_pTemplate->controls[i].id;
            }
        }
    }
    return IDOK;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_SYSCOMMAND:
            DefaultSysCommand(static_cast<UINT>(wParam), lParam);
            return 0;
        // Returning 0 without the default handling leaves the decision to OnCancel, which an
        // override may use to refuse the close.
        case WM_CLOSE:
            OnCancel();
            return 0;
        default:
            return DefWindowProc(message, wParam, lParam);
    }
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnCommand(unsigned controlId, unsigned notifyCode) {
    if (notifyCode != BN_CLICKED) {
        return;
    }
    if (controlId == static_cast<unsigned>(IDOK)) {
        OnOK();
    } else if (controlId == static_cast<unsigned>(IDCANCEL)) {
        OnCancel();
    }
}

void CDialog::DefaultSysCommand(UINT commandId, LPARAM lParam) {
    // Windows uses the low four bits of a system command internally, so they are masked off before
    // comparing.
    if ((commandId & SC_COMMAND_MASK) == SC_CLOSE) {
        // Sent as WM_CLOSE instead of calling OnCancel, so both ways of closing take one path
        // through WindowProc.
        SendMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
        return;
    }
    DefWindowProc(WM_SYSCOMMAND, commandId, lParam);
}

bool CDialog::PreTranslateMessage(MSG& msg) {
    // Messages for other windows pass untouched, among them those of a dialog opened on top of
    // this one.
    if (msg.hwnd != GetSafeHwnd() || msg.message != WM_KEYDOWN) {
        return false;
    }
    if (msg.wParam == VK_RETURN) {
        PressEnterButton();
        return true;
    }
    if (msg.wParam == VK_ESCAPE) {
        SendMessage(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    return false;
}

bool CDialog::IsPushButton(int controlId) const {
    const ControlTemplate* control = m_pTemplate ? FindControl(*m_pTemplate, controlId) : nullptr;
    return control != nullptr && (control->kind == ControlKind::PushButton ||
                                  control->kind == ControlKind::DefPushButton);
}

// A push button with the focus takes Enter for itself; from any other control
// Enter presses the default button. A disabled button is not pressed.
void CDialog::PressEnterButton() {
    const int focused = GetFocusedItem();
    // The template is not null here: Create refuses to run without one, and only Create registers
    // the pre-translation that leads here.
    const int button = IsPushButton(focused) ? focused : DefaultButtonId();
    // A button id missing from the template, as the IDOK fallback can be, is sent all the same.
    if (FindControl(*m_pTemplate, button) != nullptr && !IsDlgItemEnabled(button)) {
        return;
    }
    SendMessage(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(button), BN_CLICKED),
                0);
}

void CDialog::FocusFirstTabStop() {
    for (int i = 0; i < m_pTemplate->controlCount; ++i) {
        const ControlTemplate& control = m_pTemplate->controls[i];
        // Disabled controls are passed over; if no control qualifies, the focus stays where it
        // was.
        if ((control.styles & CTL_TABSTOP) != 0 && IsDlgItemEnabled(control.id)) {
            SetFocusedItem(control.id);
            return;
        }
    }
}

}  // namespace kestrel
