#pragma once

namespace kestrel {

// Numbers of the tool's resources and of the controls of its two dialogs.

// Dialog templates.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_MAIN = 102;

// Strings.
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDS_SOCKETS_INIT_FAILED = 103;

// The system-menu command of the About box. The window system keeps the low
// four bits of a system command for itself, so ids 16 to 31 all mean this one.
constexpr int IDM_ABOUTBOX = 16;

// The application icon.
constexpr int IDR_MAINFRAME = 128;

// Standard buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Controls that are never addressed by id (labels, group boxes, the icon).
constexpr int IDC_STATIC = -1;

// Controls of the main dialog.
constexpr int IDC_ADDRESS = 1000;
constexpr int IDC_LOGIN_PASSWORD = 1001;
constexpr int IDC_ADMIN_PASSWORD = 1002;
constexpr int IDC_HTTPD_ON = 1004;
constexpr int IDC_HTTPD_OFF = 1005;
constexpr int IDC_EXECUTE = 1006;
constexpr int IDC_UPNP_ON = 1008;
constexpr int IDC_UPNP_OFF = 1009;

}  // namespace kestrel
