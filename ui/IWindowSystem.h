#pragma once

#include <string>

#include "DialogTemplate.h"
#include "DialogTypes.h"

namespace kestrel {

struct PixelSize {
    int width = 0;
    int height = 0;
};

// What the dialogs need of a screen, kept small so the same dialog code runs
// on a real screen or without one. Every text at this interface is UTF-8.
//
// A dialog's window is named by the dialog's message-target handle. The
// window system never calls a dialog: user input reaches the dialog as
// messages posted through the message loop, exactly like this:
// - a button press: WM_COMMAND, wParam MAKEWPARAM(controlId, BN_CLICKED),
//   and only while the button is enabled;
// - a key press: WM_KEYDOWN, wParam the virtual key (Enter, Esc, ...);
//   the dialog's keyboard handling turns Enter and Esc into commands;
// - a system-menu choice or the title bar's close box: WM_SYSCOMMAND,
//   wParam the command id (SC_CLOSE for the close box);
// - a repaint: WM_PAINT.
// Typing into a field and clicking a radio button change the control at
// once (an automatic radio button unchecks the rest of its group).
class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    // Builds the window of `dialog` from its template, hidden, with every
    // control holding the template's text, enabled and unchecked. `owner`
    // is the window it belongs to, 0 for none.
    virtual bool CreateDialogWindow(HWND dialog, const DialogTemplate& dialogTemplate,
                                    HWND owner) = 0;
    virtual void DestroyDialogWindow(HWND dialog) = 0;
    // Makes the window visible; `modal` when the dialog's own loop runs
    // until it ends and the owner takes no input meanwhile.
    virtual void ShowDialogWindow(HWND dialog, bool modal) = 0;

    // Controls by id.
    virtual std::string ControlText(HWND dialog, int controlId) const = 0;
    virtual void SetControlText(HWND dialog, int controlId, const std::string& text) = 0;
    virtual bool IsControlEnabled(HWND dialog, int controlId) const = 0;
    virtual void EnableControl(HWND dialog, int controlId, bool enable) = 0;
    virtual bool IsControlChecked(HWND dialog, int controlId) const = 0;
    virtual void CheckControl(HWND dialog, int controlId, bool checked) = 0;
    // The control with the keyboard focus, 0 for none.
    virtual int FocusedControl(HWND dialog) const = 0;
    virtual void SetFocusedControl(HWND dialog, int controlId) = 0;

    // The window's system menu. `commandId` 0 appends a separator.
    virtual bool HasSystemMenu(HWND dialog) const = 0;
    virtual void AppendSystemMenuItem(HWND dialog, UINT commandId, const std::string& text) = 0;
    // Greys an item the dialog appended, or enables it again; a greyed item
    // cannot be chosen, nor its keyboard shortcut used.
    virtual void EnableSystemMenuItem(HWND dialog, UINT commandId, bool enable) = 0;

    // A modal message box with an OK button and the warning icon, owned by
    // `owner` (0 for none). Returns when the user has answered it; a screen
    // runs the program's message loop while the box is shown.
    virtual void ShowMessageBox(HWND owner, const std::string& text,
                                const std::string& caption) = 0;

    // The wait cursor over the whole program, shown while on.
    virtual void ShowWaitCursor(bool on) = 0;

    // Icons: the window's large and small icon, and the drawing of an icon
    // into a window that is minimised (its client area shows nothing else).
    virtual void SetWindowIcon(HWND dialog, HICON icon, bool large) = 0;
    virtual bool IsMinimized(HWND dialog) const = 0;
    virtual PixelSize ClientSize(HWND dialog) const = 0;
    virtual PixelSize IconSize() const = 0;
    virtual void DrawIcon(HWND dialog, HICON icon, int x, int y) = 0;
};

}  // namespace kestrel
