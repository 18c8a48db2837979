#pragma once

// <windows.h> for the Win32 window system. The program's own vocabulary
// (HWND, MSG, HICON, PostMessage, SetTimer, ...) is in namespace kestrel;
// the native types of the same names are reached as ::HWND, ::MSG and
// ::HICON. Standard message and control numbers (WM_COMMAND, IDOK, ...)
// have the same values in both.
//
// A namespace cannot hold back macros: <windows.h> defines PostMessage,
// SendMessage, PeekMessage, GetMessage and DispatchMessage as macros that
// name their A or W function, and they would rename the message loop's
// functions of the same names. So the program's headers come first, the
// five macros are undefined after <windows.h>, and the native calls are
// named with their W suffix (PostMessageW, ...).
//
// Include this after every header of the program, and nowhere else than in
// the Win32 window system's sources (and its tests).

#include "DialogTypes.h"
#include "ResourceIds.h"
#include "WindowMessages.h"

// clang-format off
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commctrl.h>
// clang-format on
#undef PostMessage
#undef SendMessage
#undef PeekMessage
#undef GetMessage
#undef DispatchMessage
