#include "CDialogTemplateBuilder.h"

#include "WideText.h"

// After the program's own headers, always.
#include "NativeWindows.h"

namespace kestrel {

namespace {

// The predefined window classes of a dialog template, by atom.
constexpr std::uint16_t kButtonClass = 0x0080;
constexpr std::uint16_t kEditClass = 0x0081;
constexpr std::uint16_t kStaticClass = 0x0082;
constexpr std::uint16_t kOrdinal = 0xFFFF;

// Push buttons, radio buttons and group boxes share the button class; KindStyle tells them apart.
std::uint16_t ClassOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::Edit:
            return kEditClass;
        case ControlKind::StaticText:
        case ControlKind::StaticIcon:
            return kStaticClass;
        default:
            return kButtonClass;
    }
}

// These style bits are read according to the window class, so each case here has to agree with
// ClassOf.
std::uint32_t KindStyle(const ControlTemplate& control) {
    switch (control.kind) {
        case ControlKind::Edit: {
            std::uint32_t style = ES_LEFT;
            style |= (control.styles & CTL_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0;
            style |= (control.styles & CTL_PASSWORD) ? ES_PASSWORD : 0;
            return style;
        }
        case ControlKind::AutoRadioButton:
            return BS_AUTORADIOBUTTON;
        case ControlKind::PushButton:
            return BS_PUSHBUTTON;
        case ControlKind::DefPushButton:
            return BS_DEFPUSHBUTTON;
        case ControlKind::StaticText:
            return SS_LEFT | ((control.styles & CTL_NOPREFIX) ? SS_NOPREFIX : 0);
        case ControlKind::GroupBox:
            return BS_GROUPBOX;
        case ControlKind::StaticIcon:
            return SS_ICON;
    }
    return 0;
}

}  // namespace

// The header announces controlCount items, so the loop must append exactly that many.
CDialogTemplateBuilder::CDialogTemplateBuilder(const DialogTemplate& dialogTemplate,
                                               const char* fontName) {
    AddDialog(dialogTemplate, fontName);
    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        AddControl(dialogTemplate.controls[i]);
    }
}

// Created hidden whatever the template says: the window system shows it.
std::uint32_t CDialogTemplateBuilder::DialogStyle(const DialogTemplate& dialogTemplate) {
    const unsigned styles = dialogTemplate.styles;
    std::uint32_t style = 0;
    style |= (styles & DLG_POPUP) ? WS_POPUP : 0;
    style |= (styles & DLG_CAPTION) ? WS_CAPTION : 0;
    style |= (styles & DLG_SYSMENU) ? WS_SYSMENU : 0;
    style |= (styles & DLG_MODALFRAME) ? DS_MODALFRAME : 0;
    style |= (styles & DLG_SETFONT) ? DS_SETFONT : 0;
    return style;
}

// WS_GROUP matters for radio buttons: checking one unchecks the others of its group, which runs up
// to the next control with this style.
std::uint32_t CDialogTemplateBuilder::ControlStyle(const ControlTemplate& control) {
    std::uint32_t style = WS_CHILD | WS_VISIBLE | KindStyle(control);
    style |= (control.styles & CTL_GROUP) ? WS_GROUP : 0;
    style |= (control.styles & CTL_TABSTOP) ? WS_TABSTOP : 0;
    style |= (control.styles & CTL_BORDER) ? WS_BORDER : 0;
    return style;
}

void CDialogTemplateBuilder::AddDialog(const DialogTemplate& dialogTemplate, const char* fontName) {
    AddDword(DialogStyle(dialogTemplate));
    AddDword((dialogTemplate.exStyles & DLG_EX_APPWINDOW) ? WS_EX_APPWINDOW : 0);
    AddWord(static_cast<std::uint16_t>(dialogTemplate.controlCount));
    AddWord(0);  // x and y: the window system places the window
    AddWord(0);
    AddWord(static_cast<std::uint16_t>(dialogTemplate.width));
    AddWord(static_cast<std::uint16_t>(dialogTemplate.height));
    AddWord(0);  // no menu
    AddWord(0);  // the standard dialog class
    AddText(dialogTemplate.caption);
    // DS_SETFONT tells Windows that a point size and a font name follow. Both depend on the same
    // flag, otherwise the font words would be read as the first control, or the reverse. A
    // fontName from the caller replaces the template's own.
    if (dialogTemplate.styles & DLG_SETFONT) {
        AddWord(static_cast<std::uint16_t>(dialogTemplate.fontPoints));
        AddText(fontName != nullptr ? fontName : dialogTemplate.fontName);
    }
}

void CDialogTemplateBuilder::AddControl(const ControlTemplate& control) {
    // Windows expects each item on a 4-byte boundary, while the texts before it can end on an odd
    // word.
    AlignToDword();
    AddDword(ControlStyle(control));
    AddDword(0);
    AddWord(static_cast<std::uint16_t>(control.x));
    AddWord(static_cast<std::uint16_t>(control.y));
    AddWord(static_cast<std::uint16_t>(control.width));
    AddWord(static_cast<std::uint16_t>(control.height));
    AddWord(static_cast<std::uint16_t>(control.id));  // IDC_STATIC becomes 0xFFFF
    // Announces that the class follows as an atom, not as a name.
    AddWord(kOrdinal);
    AddWord(ClassOf(control.kind));
    if (control.kind == ControlKind::StaticIcon) {
        // The icon resource, by number.
        AddWord(kOrdinal);
        AddWord(static_cast<std::uint16_t>(control.iconId));
    } else {
        AddText(control.text);
    }
    AddWord(0);  // no creation data
}

// Low word first, as Windows stores it: 0x00010002 becomes 0x0002, 0x0001.
void CDialogTemplateBuilder::AddDword(std::uint32_t value) {
    AddWord(static_cast<std::uint16_t>(value & 0xFFFF));
    AddWord(static_cast<std::uint16_t>(value >> 16));
}

void CDialogTemplateBuilder::AddWord(std::uint16_t value) {
    m_words.push_back(value);
}

// A zero-terminated UTF-16 string.
void CDialogTemplateBuilder::AddText(const char* utf8) {
    for (wchar_t c : WideFromUtf8(utf8 ? utf8 : "")) {
        AddWord(static_cast<std::uint16_t>(c));
    }
    AddWord(0);
}

// Two words make 4 bytes, so an odd count gets one padding word: 15 words become 16, while 14
// stay.
void CDialogTemplateBuilder::AlignToDword() {
    if (m_words.size() % 2 != 0) {
        AddWord(0);
    }
}

}  // namespace kestrel
