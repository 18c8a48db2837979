#include "CWinApp.h"

#include "CTextCodec.h"
#include "CWnd.h"
#include "IWindowSystem.h"
#include "ResourceIds.h"
#include "StringTable.h"

namespace kestrel {

namespace {

CWinApp* g_pApp = nullptr;

}  // namespace

CWinApp::CWinApp(IWindowSystem& windowSystem) : m_windowSystem(windowSystem) {
    g_pApp = this;
}

CWinApp::~CWinApp() {
    if (m_nWaitCursorCount > 0) {
        m_windowSystem.ShowWaitCursor(false);
    }
    // A later application object may have taken the pointer over; it then stays.
    if (g_pApp == this) {
        g_pApp = nullptr;
    }
}

bool CWinApp::InitInstance() {
    return true;
}

void CWinApp::BeginWaitCursor() {
    if (m_nWaitCursorCount++ == 0) {
        m_windowSystem.ShowWaitCursor(true);
    }
}

void CWinApp::EndWaitCursor() {
    // An end without a begin leaves the count at 0, so the next begin still shows the cursor.
    if (m_nWaitCursorCount > 0 && --m_nWaitCursorCount == 0) {
        m_windowSystem.ShowWaitCursor(false);
    }
}

HICON CWinApp::LoadIcon(int iconId) {
    return iconId == IDR_MAINFRAME ? IDR_MAINFRAME : 0;
}

std::string CWinApp::LoadString(int stringId) {
    const char* text = FindResourceString(stringId);
    return text ? CTextCodec::ToAnsi(text) : std::string();
}

CWinApp* AfxGetApp() {
    return g_pApp;
}

CWnd* AfxGetMainWnd() {
    return g_pApp ? g_pApp->m_pMainWnd : nullptr;
}

int AfxMessageBox(const std::string& text) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return IDOK;
    }
    const CWnd* owner = app->m_pMainWnd;
    app->WindowSystem().ShowMessageBox(owner ? owner->GetSafeHwnd() : 0, CTextCodec::ToUtf8(text),
                                       app->AppName());
    return IDOK;
}

}  // namespace kestrel
