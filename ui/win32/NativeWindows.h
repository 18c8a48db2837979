#pragma once

// <windows.h> for the Win32 window system, brought in after the program's
// own vocabulary. The program names its message targets HWND, its messages
// MSG and its icons HICON; the native types of the same names are reached
// here as NativeHWND, NativeMSG and NativeHICON. Standard message and
// control numbers (WM_COMMAND, IDOK, ...) have the same values in both.
// The native calls are named with their W suffix (PostMessageW, ...): the
// unsuffixed names are the message loop's.
//
// Include this after every header of the program, and nowhere else than in
// the Win32 window system's sources (and its tests). The few <windows.h>
// macros that cast to HWND (HWND_MESSAGE, HWND_TOP, ...) name the program's
// type here and are not used.

#include "DialogTypes.h"
#include "ResourceIds.h"
#include "WindowMessages.h"

// clang-format off
#define HWND NativeHWND
#define MSG NativeMSG
#define HICON NativeHICON
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commctrl.h>
// clang-format on
#undef HWND
#undef MSG
#undef HICON
#undef PostMessage
#undef SendMessage
#undef PeekMessage
#undef GetMessage
#undef DispatchMessage
