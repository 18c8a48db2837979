#include "CToolApp.h"

#include "CAsyncSocket.h"
#include "CMainDlg.h"
#include "ResourceIds.h"

namespace kestrel {

CToolApp::CToolApp(IWindowSystem& windowSystem, SocketStarter startSockets)
    : CWinApp(windowSystem), m_startSockets(startSockets ? startSockets : AfxSocketInit) {}

bool CToolApp::InitInstance() {
    CWinApp::InitInstance();
    if (!m_startSockets()) {
        AfxMessageBox(LoadString(IDS_SOCKETS_INIT_FAILED));
        return false;
    }

    CMainDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return false;
}

}  // namespace kestrel
