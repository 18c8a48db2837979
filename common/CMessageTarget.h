#pragma once

#include "WindowMessages.h"

namespace kestrel {

// Something messages can be addressed to: the stand-in for a window. It gets
// its handle from the current thread's message loop when constructed and
// gives it back when destroyed; from then on nothing queued for it, and no
// tick of its timers, is delivered.
class CMessageTarget {
public:
    CMessageTarget();
    virtual ~CMessageTarget();
    CMessageTarget(const CMessageTarget&) = delete;
    CMessageTarget& operator=(const CMessageTarget&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }

    // Handles one message; what a target does not handle returns 0.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;

private:
    HWND m_hWnd;
};

}  // namespace kestrel
