#pragma once

#include <string>

#include "CMessageTarget.h"
#include "DialogTypes.h"
#include "IWindowSystem.h"

namespace kestrel {

// A window: a message target with a window on the window system while it
// exists. Control access by id works on the tool's 8-bit text and converts
// to and from the window system's UTF-8. Everything here does nothing, or
// answers empty, while the window does not exist.
class CWnd : public CMessageTarget {
public:
    CWnd() = default;
    ~CWnd() override = default;

    // Default handling of every message; derived windows route what they
    // handle themselves and pass the rest on.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    bool HasWindow() const { return m_pWindowSystem != nullptr; }

    // False when the control's text holds a character without a form in the
    // tool's 8-bit text; `text` then has "?" in its place.
    bool GetDlgItemText(int controlId, std::string& text) const;
    void SetDlgItemText(int controlId, const std::string& text);
    bool IsDlgItemEnabled(int controlId) const;
    void EnableDlgItem(int controlId, bool enable);
    bool IsDlgButtonChecked(int controlId) const;
    void CheckDlgButton(int controlId, bool checked);
    int GetFocusedItem() const;
    void SetFocusedItem(int controlId);

    bool HasSystemMenu() const;
    void AppendSystemMenuSeparator();
    void AppendSystemMenuItem(UINT commandId, const std::string& text);
    void EnableSystemMenuItem(UINT commandId, bool enable);

    void SetIcon(HICON icon, bool large);
    bool IsIconic() const;
    PixelSize GetClientSize() const;
    PixelSize GetIconSize() const;
    void DrawIcon(HICON icon, int x, int y);

    void BeginWaitCursor();
    void EndWaitCursor();

protected:
    void AttachWindow(IWindowSystem* windowSystem) { m_pWindowSystem = windowSystem; }
    void DetachWindow() { m_pWindowSystem = nullptr; }
    IWindowSystem* WindowSystem() const { return m_pWindowSystem; }

private:
    IWindowSystem* m_pWindowSystem = nullptr;
};

}  // namespace kestrel
