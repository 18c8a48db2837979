#pragma once

#include <string>

#include "DialogTypes.h"

namespace kestrel {

class CWnd;
class IWindowSystem;

// The application object: the program's one window system, its main window,
// its name (the caption of every message box) and the wait-cursor count.
// Exactly one exists while dialogs run; AfxGetApp() finds it.
class CWinApp {
public:
    explicit CWinApp(IWindowSystem& windowSystem);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The whole life of the program's user interface. Returning false ends
    // the program without any further loop.
    virtual bool InitInstance();

    IWindowSystem& WindowSystem() const { return m_windowSystem; }
    const char* AppName() const { return "Kestrel"; }

    // Nested calls keep the wait cursor until the outermost one ends.
    void BeginWaitCursor();
    void EndWaitCursor();

    // Resources: an icon handle, and a string converted to the tool's
    // 8-bit text (empty when there is no such string).
    static HICON LoadIcon(int iconId);
    static std::string LoadString(int stringId);

    // The window message boxes belong to; null for none.
    CWnd* m_pMainWnd = nullptr;

private:
    IWindowSystem& m_windowSystem;
    int m_nWaitCursorCount = 0;
};

// The application object, or null when none exists.
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// The tool's message box: OK button, warning icon, the application's name as
// caption, owned by the main window. `text` is the tool's 8-bit text.
// Returns IDOK when the user has answered it.
int AfxMessageBox(const std::string& text);

}  // namespace kestrel
