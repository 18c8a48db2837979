#pragma once

namespace kestrel {

// A dialog described as data: the window's size, caption and font, and its
// controls in creation order (which is also the tab order). Positions and
// sizes are in dialog units; every text is UTF-8. A window system builds
// the dialog's window from this.

enum class ControlKind {
    Edit,
    AutoRadioButton,  // checks itself when clicked and unchecks the rest of its group
    PushButton,
    DefPushButton,  // the dialog's default button: Enter presses it
    StaticText,
    GroupBox,
    StaticIcon,  // shows the icon resource named by iconId
};

// Control styles beyond "child" and "visible", which every control has.
constexpr unsigned CTL_GROUP = 1u << 0;    // starts a group (radio groups, tab groups)
constexpr unsigned CTL_TABSTOP = 1u << 1;  // reached with the Tab key
constexpr unsigned CTL_BORDER = 1u << 2;
constexpr unsigned CTL_AUTOHSCROLL = 1u << 3;  // the text scrolls when typed past the right edge
constexpr unsigned CTL_PASSWORD = 1u << 4;     // typed characters are shown masked
constexpr unsigned CTL_LEFT = 1u << 5;         // left-aligned text
constexpr unsigned CTL_NOPREFIX = 1u << 6;     // "&" is shown as it is, not as an accelerator

// Dialog window styles.
constexpr unsigned DLG_POPUP = 1u << 0;
constexpr unsigned DLG_VISIBLE = 1u << 1;
constexpr unsigned DLG_CAPTION = 1u << 2;
constexpr unsigned DLG_SYSMENU = 1u << 3;
constexpr unsigned DLG_MODALFRAME = 1u << 4;
constexpr unsigned DLG_SETFONT = 1u << 5;  // the template names the font

// Extended dialog window styles.
constexpr unsigned DLG_EX_APPWINDOW = 1u << 0;  // has its own taskbar button

struct ControlTemplate {
    int id;  // IDC_STATIC for controls that are never addressed
    ControlKind kind;
    const char* text;  // UTF-8; empty for none
    int x;
    int y;
    int width;
    int height;
    unsigned styles;  // CTL_...
    int iconId;       // StaticIcon only, else 0
};

struct DialogTemplate {
    int id;
    int width;
    int height;
    const char* caption;  // UTF-8
    const char* fontName;
    int fontPoints;
    unsigned styles;    // DLG_...
    unsigned exStyles;  // DLG_EX_...
    const ControlTemplate* controls;
    int controlCount;
};

// The template with this id, or null.
const DialogTemplate* FindDialogTemplate(int id);

// The control with this id in a template, or null. IDC_STATIC finds nothing.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int controlId);

}  // namespace kestrel
