#include "DialogTemplate.h"

#include <iterator>

#include "ResourceIds.h"
#include "VersionInfo.h"

namespace kestrel {

namespace {

constexpr const char* kDialogFont = "MS UI Gothic";
constexpr int kDialogFontPoints = 9;

constexpr unsigned kEditStyles = CTL_BORDER | CTL_TABSTOP | CTL_AUTOHSCROLL;
constexpr unsigned kLabelStyles = CTL_GROUP | CTL_LEFT;

// Row order matters: each ON button opens a group with CTL_GROUP and its OFF follows without it,
// which keeps the two pairs apart. The group boxes meet exactly: the first starts at 71 and is 26
// high, so it ends at 97, where the second starts.
constexpr ControlTemplate kMainControls[] = {
    {IDC_ADDRESS, ControlKind::Edit, "", 70, 11, 83, 14, kEditStyles, 0},
    {IDC_LOGIN_PASSWORD, ControlKind::Edit, "", 70, 33, 83, 14, kEditStyles | CTL_PASSWORD, 0},
    {IDC_ADMIN_PASSWORD, ControlKind::Edit, "", 70, 55, 83, 14, kEditStyles | CTL_PASSWORD, 0},
    {IDC_HTTPD_ON, ControlKind::AutoRadioButton, "ON", 91, 82, 25, 10, CTL_GROUP | CTL_TABSTOP, 0},
    {IDC_HTTPD_OFF, ControlKind::AutoRadioButton, "OFF", 126, 82, 29, 10, CTL_TABSTOP, 0},
    {IDC_UPNP_ON, ControlKind::AutoRadioButton, "ON", 91, 107, 25, 10, CTL_GROUP | CTL_TABSTOP, 0},
    {IDC_UPNP_OFF, ControlKind::AutoRadioButton, "OFF", 126, 107, 29, 10, CTL_TABSTOP, 0},
    {IDC_EXECUTE, ControlKind::DefPushButton, "実行", 45, 132, 37, 16, CTL_TABSTOP, 0},
    {IDCANCEL, ControlKind::PushButton, "キャンセル", 99, 132, 37, 16, CTL_TABSTOP, 0},
    {IDC_STATIC, ControlKind::StaticText, "IPアドレス", 21, 15, 48, 8, kLabelStyles, 0},
    {IDC_STATIC, ControlKind::StaticText, "ログインパスワード", 21, 37, 48, 8, kLabelStyles, 0},
    {IDC_STATIC, ControlKind::StaticText, "管理パスワード", 21, 57, 48, 8, kLabelStyles, 0},
    {IDC_STATIC, ControlKind::GroupBox, "", 15, 71, 146, 26, 0, 0},
    {IDC_STATIC, ControlKind::StaticText, "httpd serviceコマンド", 21, 82, 59, 8, kLabelStyles, 0},
    {IDC_STATIC, ControlKind::GroupBox, "", 15, 97, 146, 26, 0, 0},
    {IDC_STATIC, ControlKind::StaticText, "upnp useコマンド", 21, 108, 47, 8, kLabelStyles, 0},
};

constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC, ControlKind::StaticIcon, "", 11, 17, 20, 20, 0, IDR_MAINFRAME},
    {IDC_STATIC, ControlKind::StaticText, kAboutVersionText, 40, 10, 119, 8,
     CTL_GROUP | CTL_NOPREFIX, 0},
    {IDOK, ControlKind::DefPushButton, "OK", 178, 7, 50, 16, CTL_GROUP | CTL_TABSTOP, 0},
};

// The control counts come from the arrays themselves, so a row added above is found without a
// change here.
constexpr DialogTemplate kDialogs[] = {
    {IDD_MAIN, 182, 160, "Kestrel", kDialogFont, kDialogFontPoints,
     DLG_POPUP | DLG_VISIBLE | DLG_CAPTION | DLG_SYSMENU | DLG_MODALFRAME | DLG_SETFONT,
     DLG_EX_APPWINDOW, kMainControls, static_cast<int>(std::size(kMainControls))},
    {IDD_ABOUTBOX, 235, 55, "バージョン情報 Kestrel", kDialogFont, kDialogFontPoints,
     DLG_POPUP | DLG_CAPTION | DLG_SYSMENU | DLG_MODALFRAME | DLG_SETFONT, 0, kAboutControls,
     static_cast<int>(std::size(kAboutControls))},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& dialog : kDialogs) {
        if (dialog.id == id) {
            return &dialog;
        }
    }
    return nullptr;
}

const ControlTemplate* FindControl(const DialogTemplate& dialog, int controlId) {
    // Several controls share IDC_STATIC, so it identifies none of them; without this test the main
    // dialog would give its first label, whichever one was meant.
    if (controlId == IDC_STATIC) {
        return nullptr;
    }
    for (int i = 0; i < dialog.controlCount; ++i) {
        if (dialog.controls[i].id == controlId) {
            return &dialog.controls[i];
        }
    }
    return nullptr;
}

}  // namespace kestrel
