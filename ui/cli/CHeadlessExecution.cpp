#include "CHeadlessExecution.h"

#include "CMainDlg.h"
#include "CRouterSession.h"
#include "CToolApp.h"
#include "ResourceIds.h"
#include "SecureWipe.h"

namespace kestrel {

CHeadlessExecution::CHeadlessExecution(MessageSink sink, ProgressSink progress)
    : m_sink(std::move(sink)), m_progress(std::move(progress)) {
    m_windowSystem.SetMessageBoxObserver(
        [this](const CHeadlessWindowSystem::MessageBoxRecord& box) { m_sink(box.text); });
    m_windowSystem.SetDialogObserver(
        [this](HWND dialog, int templateId, bool) { OnDialogShown(dialog, templateId); });
}

ExecutionOutcome CHeadlessExecution::Run(const Request& request) {
    m_pRequest = &request;
    m_outcome = ExecutionOutcome{};
    m_log = CCommandLog{};
    CToolApp app(m_windowSystem);
    app.InitInstance();
    m_pRequest = nullptr;
    return m_outcome;
}

// Runs inside the dialog's DoModal, before its loop: what is done here is
// queued, and the loop then handles it in order.
void CHeadlessExecution::OnDialogShown(HWND dialog, int templateId) {
    if (templateId != IDD_MAIN) {
        return;
    }
    auto* mainDialog = dynamic_cast<CMainDlg*>(AfxGetMainWnd());
    if (mainDialog == nullptr || mainDialog->GetSafeHwnd() != dialog ||
        !StartExecution(*mainDialog)) {
        CloseDialog(dialog);
    }
}

bool CHeadlessExecution::StartExecution(CMainDlg& dialog) {
    const HWND hwnd = dialog.GetSafeHwnd();
    dialog.SetOutcomeObserver(
        [this, hwnd](const ExecutionOutcome& outcome) { OnExecutionEnded(hwnd, outcome); });
    // The screen always reaches port 23 and gives its connect the whole
    // limit; only this front end can change the port, and it may have spent
    // part of the limit looking the router's name up.
    if (g_pRouterSession != nullptr) {
        g_pRouterSession->SetConsolePort(m_pRequest->port);
        g_pRouterSession->SetConnectLimit(m_pRequest->connectLimitMs);
        g_pRouterSession->CommandLog().SetObserver(
            [this](const CCommandLog& log) { OnProgress(log); });
    }
    CHeadlessWindowSystem& ws = m_windowSystem;
    const int httpdButton = m_pRequest->httpdOn ? IDC_HTTPD_ON : IDC_HTTPD_OFF;
    const int upnpButton = m_pRequest->upnpOn ? IDC_UPNP_ON : IDC_UPNP_OFF;
    const bool typed = ws.Type(hwnd, IDC_ADDRESS, m_pRequest->address);
    TypeSecret(hwnd, IDC_LOGIN_PASSWORD, m_pRequest->login);
    TypeSecret(hwnd, IDC_ADMIN_PASSWORD, m_pRequest->admin);
    return typed && ws.ClickRadio(hwnd, httpdButton) && ws.ClickRadio(hwnd, upnpButton) &&
           ws.PressButton(hwnd, IDC_EXECUTE);
}

// The field keeps its own copy; the one made on the way there is wiped.
void CHeadlessExecution::TypeSecret(HWND dialog, int controlId, std::string_view text) {
    std::string typed(text);
    m_windowSystem.Type(dialog, controlId, typed);
    SecureWipe(typed);
}

// Also reached for an input the dialog refused: the dialog is idle again
// either way, so its Cancel button can be pressed.
void CHeadlessExecution::OnExecutionEnded(HWND dialog, const ExecutionOutcome& outcome) {
    m_outcome = outcome;
    // Same-length text over the passwords overwrites the fields' bytes.
    m_windowSystem.Type(dialog, IDC_LOGIN_PASSWORD, std::string(m_pRequest->login.size(), '\0'));
    m_windowSystem.Type(dialog, IDC_ADMIN_PASSWORD, std::string(m_pRequest->admin.size(), '\0'));
    CloseDialog(dialog);
}

// A copy without the observer, which outlives the session that fills it.
void CHeadlessExecution::OnProgress(const CCommandLog& log) {
    m_log = log;
    m_log.SetObserver(nullptr);
    if (m_progress) {
        m_progress(m_log);
    }
}

void CHeadlessExecution::CloseDialog(HWND dialog) {
    if (!m_windowSystem.PressButton(dialog, IDCANCEL)) {
        m_windowSystem.CloseWindow(dialog);
    }
}

}  // namespace kestrel
