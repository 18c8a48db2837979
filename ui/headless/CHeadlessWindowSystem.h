#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "IWindowSystem.h"

namespace kestrel {

// A window system without a screen. Windows and controls live in memory;
// message boxes are recorded, reported to an observer and answered with OK at
// once; dialogs shown are reported to an observer too, which may answer a
// modal one (for example by pressing its OK button). Tests and the
// command-line front end drive the dialogs through the same paths a screen
// uses: typing and radio clicks change the control, button presses, keys and
// system commands are posted to the dialog through the message loop.
class CHeadlessWindowSystem : public IWindowSystem {
public:
    struct MessageBoxRecord {
        HWND owner;
        std::string text;     // UTF-8
        std::string caption;  // UTF-8
    };
    struct MenuItem {
        UINT commandId;  // 0 for a separator
        std::string text;
        bool enabled = true;
    };
    struct DrawnIcon {
        HICON icon;
        int x;
        int y;
    };

    using MessageBoxObserver = std::function<void(const MessageBoxRecord&)>;
    using DialogObserver = std::function<void(HWND dialog, int templateId, bool modal)>;

    void SetMessageBoxObserver(MessageBoxObserver observer) {
        m_messageBoxObserver = std::move(observer);
    }
    void SetDialogObserver(DialogObserver observer) { m_dialogObserver = std::move(observer); }

    // What a user does. Each returns false when a screen would not take the
    // action (no such window or control, wrong kind, control disabled).
    bool Type(HWND dialog, int controlId, const std::string& text);
    bool ClickRadio(HWND dialog, int controlId);
    bool PressButton(HWND dialog, int controlId);
    bool PressKey(HWND dialog, WPARAM virtualKey);
    bool ChooseSystemCommand(HWND dialog, UINT commandId);
    bool CloseWindow(HWND dialog);  // the title bar's close box
    void SetMinimized(HWND dialog, bool minimized);
    void SetClientSize(HWND dialog, PixelSize size);
    bool Repaint(HWND dialog);

    // What a test looks at.
    bool HasWindow(HWND dialog) const;
    bool IsShown(HWND dialog) const;
    int TemplateOf(HWND dialog) const;  // 0 when there is no such window
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return m_messageBoxes; }
    std::vector<std::string> MessageTexts() const;
    bool IsWaitCursorShown() const { return m_bWaitCursor; }
    std::vector<MenuItem> SystemMenu(HWND dialog) const;
    HICON WindowIcon(HWND dialog, bool large) const;
    std::vector<DrawnIcon> DrawnIcons(HWND dialog) const;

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
    void ShowWaitCursor(bool on) override { m_bWaitCursor = on; }
    void SetWindowIcon(HWND dialog, HICON icon, bool large) override;
    bool IsMinimized(HWND dialog) const override;
    PixelSize ClientSize(HWND dialog) const override;
    PixelSize IconSize() const override { return {kIconPixels, kIconPixels}; }
    void DrawIcon(HWND dialog, HICON icon, int x, int y) override;

private:
    static constexpr int kIconPixels = 32;

    struct Control {
        const ControlTemplate* layout;
        std::string text;
        bool enabled = true;
        bool checked = false;
    };
    struct Window {
        const DialogTemplate* layout = nullptr;
        HWND owner = 0;
        bool shown = false;
        bool minimized = false;
        PixelSize clientSize;
        std::vector<Control> controls;  // template order
        int focused = 0;
        std::vector<MenuItem> systemMenu;
        HICON largeIcon = 0;
        HICON smallIcon = 0;
        std::vector<DrawnIcon> drawnIcons;
    };

    Window* FindWindow(HWND dialog);
    const Window* FindWindow(HWND dialog) const;
    static Control* FindControl(Window& window, int controlId);
    static const Control* FindControl(const Window& window, int controlId);
    Control* FindEnabledControl(HWND dialog, int controlId);
    static void UncheckRestOfGroup(Window& window, const Control& clicked);

    std::map<HWND, Window> m_windows;
    std::vector<MessageBoxRecord> m_messageBoxes;
    bool m_bWaitCursor = false;
    MessageBoxObserver m_messageBoxObserver;
    DialogObserver m_dialogObserver;
};

}  // namespace kestrel
