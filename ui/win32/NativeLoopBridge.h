#pragma once

// The bridge between the program's loop and the system's own modal loops
// (message boxes, the system menu, moving and sizing): the hidden loop
// window that wakes a native loop when the program's loop has work, and
// CWin32WindowSystem's waiting and serving (see its header for the rules),
// defined next to it in NativeLoopBridge.cpp.

namespace kestrel {

class CWin32WindowSystem;

// The one window system of the program's thread, for the native callbacks.
extern CWin32WindowSystem* g_pWindowSystem;

// The hidden top-level window the wake-ups and the loop's timers go to; it
// owns the message boxes that have no dialog to belong to. Null when it
// cannot be made.
void* CreateLoopWindow();

// Looks, in delayMs, whether the innermost message box is on screen yet.
void LookForBoxSoon(void* loopWindow, unsigned delayMs);

}  // namespace kestrel
