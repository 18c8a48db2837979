#pragma once

#include <cstdint>

namespace kestrel {

// The vocabulary of the program's one message loop: handle and parameter
// types, the standard message numbers the dialogs and the session's wait
// rely on, and the private messages and timer the subsystems exchange.

using UINT = unsigned int;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A message target ("window") is named by a handle that is never reused
// within a run, so a stale handle can never reach a newer target. 0 is none.
using HWND = std::uint32_t;

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_USER = 0x0400;

// Private messages, all addressed to the main dialog.
constexpr UINT UM_SOCKET_FAILED = WM_USER + 3;   // sent: wParam 2, lParam RC_SOCKET_ERROR
constexpr UINT UM_TELNET_NOTIFY = WM_USER + 12;  // wParam 1: text ready; 2: failure, lParam code
constexpr UINT UM_SESSION_STATE = WM_USER + 23;  // posted: wParam 1 opened, 2 closed
constexpr UINT UM_STEP = WM_USER + 24;           // posted by the dialog to itself

// wParam values of UM_TELNET_NOTIFY and UM_SOCKET_FAILED.
constexpr WPARAM TN_DATA_READY = 1;
constexpr WPARAM TN_FAILED = 2;

// wParam values of UM_SESSION_STATE.
constexpr WPARAM SS_OPENED = 1;
constexpr WPARAM SS_CLOSED = 2;

// The session's response-silence timer on the owner window.
constexpr UINT_PTR IDT_RESPONSE = 2;
constexpr UINT IDT_RESPONSE_PERIOD_MS = 1000;

}  // namespace kestrel
