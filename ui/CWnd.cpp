#include "CWnd.h"

#include "CTextCodec.h"
#include "CWinApp.h"
#include "IWindowSystem.h"
#include "SecureWipe.h"

namespace kestrel {

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) {
    return 0;
}

bool CWnd::GetDlgItemText(int controlId, std::string& text) const {
    text.clear();
    if (!HasWindow()) {
        // Without a window the empty text counts as converted, so false only ever reports a
        // character that was lost.
        return true;
    }
    // The field may be a password field: the window system's copy is wiped.
    std::string utf8 = m_pWindowSystem->ControlText(GetSafeHwnd(), controlId);
    const bool converted = CTextCodec::Utf8ToAnsi(utf8, text);
    // Wiped whether or not the conversion succeeded, before the result is returned. The converted
    // copy in `text` belongs to the caller, and wiping it is the caller's part.
    SecureWipe(utf8);
    return converted;
}

void CWnd::SetDlgItemText(int controlId, const std::string& text) {
    if (HasWindow()) {
        m_pWindowSystem->SetControlText(GetSafeHwnd(), controlId, CTextCodec::ToUtf8(text));
    }
}

bool CWnd::IsDlgItemEnabled(int controlId) const {
    return HasWindow() && m_pWindowSystem->IsControlEnabled(GetSafeHwnd(), controlId);
}

void CWnd::EnableDlgItem(int controlId, bool enable) {
    if (HasWindow()) {
        m_pWindowSystem->EnableControl(GetSafeHwnd(), controlId, enable);
    }
}

bool CWnd::IsDlgButtonChecked(int controlId) const {
    return HasWindow() && m_pWindowSystem->IsControlChecked(GetSafeHwnd(), controlId);
}

void CWnd::CheckDlgButton(int controlId, bool checked) {
    if (HasWindow()) {
        m_pWindowSystem->CheckControl(GetSafeHwnd(), controlId, checked);
    }
}

int CWnd::GetFocusedItem() const {
    // 0 also stands for a window in which no control has the focus, so callers can't tell the two
    // apart.
    return HasWindow() ? m_pWindowSystem->FocusedControl(GetSafeHwnd()) : 0;
}

void CWnd::SetFocusedItem(int controlId) {
    if (HasWindow()) {
        m_pWindowSystem->SetFocusedControl(GetSafeHwnd(), controlId);
    }
}

void CWnd::EnableSystemMenuItem(UINT commandId, bool enable) {
    if (HasWindow()) {
        m_pWindowSystem->EnableSystemMenuItem(GetSafeHwnd(), commandId, enable);
    }
}

bool CWnd::HasSystemMenu() const {
    return HasWindow() && m_pWindowSystem->HasSystemMenu(GetSafeHwnd());
}

void CWnd::AppendSystemMenuSeparator() {
    if (HasWindow()) {
        // The command id 0 is what makes this a separator; an ordinary item therefore needs an id
        // other than 0.
        m_pWindowSystem->AppendSystemMenuItem(GetSafeHwnd(), 0, std::string());
    }
}

void CWnd::AppendSystemMenuItem(UINT commandId, const std::string& text) {
    if (HasWindow()) {
        m_pWindowSystem->AppendSystemMenuItem(GetSafeHwnd(), commandId, CTextCodec::ToUtf8(text));
    }
}

void CWnd::SetIcon(HICON icon, bool large) {
    if (HasWindow()) {
        m_pWindowSystem->SetWindowIcon(GetSafeHwnd(), icon, large);
    }
}

bool CWnd::IsIconic() const {
    return HasWindow() && m_pWindowSystem->IsMinimized(GetSafeHwnd());
}

PixelSize CWnd::GetClientSize() const {
    return HasWindow() ? m_pWindowSystem->ClientSize(GetSafeHwnd()) : PixelSize{};
}

PixelSize CWnd::GetIconSize() const {
    // The size is the same for every window, as no handle is passed, yet it is still 0 by 0 until
    // this window exists.
    return HasWindow() ? m_pWindowSystem->IconSize() : PixelSize{};
}

void CWnd::DrawIcon(HICON icon, int x, int y) {
    if (HasWindow()) {
        m_pWindowSystem->DrawIcon(GetSafeHwnd(), icon, x, y);
    }
}

// Uses the application's count, so these calls nest with CWaitCursor objects and need no window of
// their own.
void CWnd::BeginWaitCursor() {
    if (CWinApp* app = AfxGetApp()) {
        app->BeginWaitCursor();
    }
}

void CWnd::EndWaitCursor() {
    if (CWinApp* app = AfxGetApp()) {
        app->EndWaitCursor();
    }
}

}  // namespace kestrel
