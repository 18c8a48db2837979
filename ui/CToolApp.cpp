#include "CToolApp.h"

#include "CAsyncSocket.h"
#include "CMainDlg.h"
#include "ResourceIds.h"

namespace kestrel {

CToolApp::CToolApp(IWindowSystem& windowSystem, SocketStarter startSockets)
    : CWinApp(windowSystem), m_startSockets(startSockets ? startSockets : AfxSocketInit) {}

bool CToolApp::InitInstance() {
    // The common controls need no initialisation here: every window system
    // brings its controls ready to use.
    CWinApp::InitInstance();
    if (!m_startSockets()) {
        AfxMessageBox(LoadString(IDS_SOCKETS_INIT_FAILED));
        return false;
    }
    // Control containment has no counterpart either: the dialogs hold no
    // embedded components. No profile settings are read or written, so no
    // place for them is named.

    CMainDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return false;
}

}  // namespace kestrel
