#include "CMainDlg.h"

#include <new>
#include <string_view>

#include "CAboutDlg.h"
#include "CDataExchange.h"
#include "CMessageLoop.h"
#include "CRouterSession.h"
#include "CSetData.h"
#include "CTextCodec.h"
#include "CWaitCursor.h"
#include "CWinApp.h"
#include "OutcomeTable.h"
#include "ResourceIds.h"
#include "ResultCodes.h"
#include "SecureWipe.h"

namespace kestrel {

namespace {

// The user's texts, UTF-8 here; the dialog converts them to its 8-bit text.
// The outcomes' messages are in the outcome table.
constexpr const char* kPasswordTooLong = "パスワードが長すぎます";
constexpr const char* kPasswordUnusable = "パスワードに使用できない文字があります";
constexpr const char* kExecuteLabel = "実行";
constexpr const char* kExecutingLabel = "実行中";

// The longest password the router's command line takes, in 8-bit bytes.
constexpr std::size_t kMaxPasswordBytes = 32;

// The nine controls an execution locks, in the order they are switched.
constexpr int kLockedControls[] = {IDC_ADDRESS, IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD,
                                   IDC_EXECUTE, IDC_HTTPD_ON,       IDC_HTTPD_OFF,
                                   IDC_UPNP_ON, IDC_UPNP_OFF,       IDCANCEL};

bool IsCLibrarySpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal conversion as the C library's atoi reads it, with the 32-bit
// overflow wrapping around (done in unsigned arithmetic, where it is defined).
std::int32_t ParseDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCLibrarySpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<std::int32_t>(value);
}

std::string FormatSuccessText(std::int32_t httpd, std::int32_t upnp) {
    std::string text = OutcomeOf(FailureKind::None).message;
    for (const char* word : {httpd != 0 ? "off" : "on", upnp != 0 ? "off" : "on"}) {
        text.replace(text.find("%s"), 2, word);
    }
    return text;
}

}  // namespace

CMainDlg::CMainDlg(CWnd* parent) : CDialog(IDD_MAIN, parent) {
    m_hIcon = CWinApp::LoadIcon(IDR_MAINFRAME);
    g_pRouterSession = nullptr;
    g_pSetData = nullptr;
    g_pSetData = new (std::nothrow) CSetData;
    g_pRouterSession = new (std::nothrow) CRouterSession;
}

CMainDlg::~CMainDlg() {
    WipePasswords();
    DestroyWindow();
    // Reset as well, so nothing can reach the objects after they are gone.
    delete g_pRouterSession;
    g_pRouterSession = nullptr;
    delete g_pSetData;
    g_pSetData = nullptr;
}

void CMainDlg::ParseAddress(std::int32_t& a, std::int32_t& b, std::int32_t& c,
                            std::int32_t& d) const {
    a = b = c = d = 0;
    std::int32_t* outputs[] = {&a, &b, &c, &d};
    const std::string_view text = m_strAddress;
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view piece = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        *outputs[index < 3 ? index : 3] = ParseDecimal(piece);
        ++index;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
}

bool CMainDlg::IsAddressValid() const {
    std::int32_t a, b, c, d;
    ParseAddress(a, b, c, d);
    if (a == 0 && b == 0 && c == 0 && d == 0) {
        return false;
    }
    if (a == 255 && b == 255 && c == 255 && d == 255) {
        return false;
    }
    return a <= 255 && b <= 255 && c <= 255 && d <= 255;
}

LRESULT CMainDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<UINT>(wParam), lParam);
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_QUERYDRAGICON:
            return OnQueryDragIcon();
        case WM_COMMAND:
            if (LOWORD(wParam) == static_cast<unsigned>(IDC_EXECUTE) &&
                HIWORD(wParam) == BN_CLICKED) {
                OnExecute();
                return 0;
            }
            break;
        case UM_STEP:
            return OnStep(wParam, lParam);
        case UM_TELNET_NOTIFY:
            return OnTelnetNotify(wParam, lParam);
        case UM_SOCKET_FAILED:
            return OnSocketFailed(wParam, lParam);
        case WM_TIMER:
            OnTimer(static_cast<UINT_PTR>(wParam));
            return 0;
        default:
            break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CMainDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    DDX_Text(exchange, IDC_ADDRESS, m_strAddress);
    DDX_Text(exchange, IDC_ADMIN_PASSWORD, m_strAdminPassword);
    DDX_Text(exchange, IDC_LOGIN_PASSWORD, m_strLoginPassword);
    DDX_Radio(exchange, IDC_HTTPD_ON, m_nHttpd);
    DDX_Radio(exchange, IDC_UPNP_ON, m_nUpnp);
}

bool CMainDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (HasSystemMenu()) {
        const std::string aboutText = CWinApp::LoadString(IDS_ABOUTBOX);
        if (!aboutText.empty()) {
            AppendSystemMenuSeparator();
            AppendSystemMenuItem(IDM_ABOUTBOX, aboutText);
        }
    }
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);
    m_strAddress.clear();
    m_strLoginPassword.clear();
    m_strAdminPassword.clear();
    m_nStep = STEP_IDLE;
    m_nHttpd = 1;
    m_nUpnp = 1;
    SetFocusedItem(IDC_ADDRESS);
    UpdateData(false);
    return true;
}

// Esc, the close command and WM_CLOSE all end here. While an execution runs
// the request is refused: the execution goes on and ends in its own order.
void CMainDlg::OnCancel() {
    if (m_nStep != STEP_IDLE) {
        return;
    }
    CDialog::OnCancel();
}

void CMainDlg::OnSysCommand(UINT commandId, LPARAM lParam) {
    if ((commandId & SC_COMMAND_MASK) == static_cast<UINT>(IDM_ABOUTBOX)) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    DefaultSysCommand(commandId, lParam);
}

void CMainDlg::OnPaint() {
    if (!IsIconic()) {
        DefWindowProc(WM_PAINT, 0, 0);
        return;
    }
    SendMessage(GetSafeHwnd(), WM_ICONERASEBKGND, 0, 0);
    const PixelSize icon = GetIconSize();
    const PixelSize client = GetClientSize();
    // Integer division truncating toward zero, also for a client area
    // smaller than the icon.
    const int x = (client.width - icon.width + 1) / 2;
    const int y = (client.height - icon.height + 1) / 2;
    DrawIcon(m_hIcon, x, y);
}

void CMainDlg::OnExecute() {
    // A press queued before the controls were locked must not start a
    // second execution inside the running one.
    if (m_nStep != STEP_IDLE) {
        return;
    }
    BeginOutcome();
    ValidateAndStore();
    if (m_nStep == STEP_IDLE) {
        FinishOutcome();
    }
    PostMessage(GetSafeHwnd(), UM_STEP, 0, 0);
}

// A password goes to the console as one line ended by CR. A CR or LF inside
// it (pasted text) would end that line early and hand the rest to the
// console as a command of its own; a NUL would cut it short.
namespace {
bool BreaksTheConsoleLine(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}
}  // namespace

void CMainDlg::ValidateAndStore() {
    ConnectionParams params;
    CDataExchange exchange(this, true);
    DoDataExchange(&exchange);
    // A character without an 8-bit form cannot reach the router as typed.
    if (exchange.HasUnconvertibleText(IDC_ADDRESS) || !IsAddressValid()) {
        ShowFailure(FailureKind::InputRefused);
        return;
    }
    if (exchange.HasUnconvertibleText(IDC_LOGIN_PASSWORD) ||
        exchange.HasUnconvertibleText(IDC_ADMIN_PASSWORD) ||
        BreaksTheConsoleLine(m_strLoginPassword) || BreaksTheConsoleLine(m_strAdminPassword)) {
        RefuseInput(kPasswordUnusable);
        return;
    }
    if (m_strLoginPassword.size() > kMaxPasswordBytes ||
        m_strAdminPassword.size() > kMaxPasswordBytes) {
        RefuseInput(kPasswordTooLong);
        return;
    }
    // An execution needs both objects; without them nothing starts.
    if (g_pSetData == nullptr || g_pRouterSession == nullptr) {
        m_outcome.result = RC_GENERAL_ERROR;
        ShowFailure(FailureKind::Communication);
        return;
    }
    params.address = m_strAddress;
    params.loginPassword = m_strLoginPassword;
    params.adminPassword = m_strAdminPassword;
    g_pSetData->StoreParams(params);
    m_nStep = STEP_BEGIN;
}

LRESULT CMainDlg::OnStep(WPARAM, LPARAM) {
    CWaitCursor waitCursor;
    RunCurrentStep();
    DrainMessageQueue();
    if (m_nStep != STEP_IDLE) {
        PostMessage(GetSafeHwnd(), UM_STEP, 0, 0);
    }
    return 0;
}

void CMainDlg::RunCurrentStep() {
    switch (m_nStep) {
        case STEP_BEGIN:
            EnableControls(false);
            m_nStep = STEP_OPEN;
            SetDlgItemText(IDC_EXECUTE, CTextCodec::ToAnsi(kExecutingLabel));
            break;
        case STEP_OPEN:
            RunOpenStep();
            break;
        case STEP_APPLY:
            RunApplyStep();
            break;
        case STEP_CLOSE:
            CloseSession();
            m_nStep = STEP_FINISH;
            break;
        case STEP_FAILED:
            CloseSession();
            ShowFailure(FailureKind::SettingFailed);
            m_nStep = STEP_CLOSE;
            break;
        case STEP_FINISH:
            RunFinishStep();
            break;
        default:
            break;
    }
}

void CMainDlg::RunOpenStep() {
    const int result = g_pRouterSession ? g_pRouterSession->Open(this) : RC_GENERAL_ERROR;
    if (result == RC_OK) {
        m_nStep = STEP_APPLY;
        return;
    }
    m_outcome.result = result;
    // Every failed execution tells the user once: here, unless a failure
    // notification during the opening has told it already.
    if (!m_bFailureTold) {
        ShowFailure(OutcomeOfOpening(result).kind);
    }
    m_nStep = STEP_FINISH;
}

void CMainDlg::RunApplyStep() {
    const int result = ApplySettings();
    if (result != RC_OK) {
        m_outcome.result = result;
        m_nStep = STEP_FAILED;
        return;
    }
    m_bExecutionSucceeded = true;
    CloseSession();
    ShowMessage(FormatSuccessText(m_nHttpd, m_nUpnp));
    m_nStep = STEP_CLOSE;
}

// The connection ends before the outcome's box is shown: while a box waits
// for the user, the router would otherwise stay in administrator mode and
// refuse every other administrator. The same close as always, no log-out;
// closing a closed session does nothing, so STEP_CLOSE stays harmless.
void CMainDlg::CloseSession() {
    if (g_pRouterSession != nullptr) {
        g_pRouterSession->Close();
    }
}

// The first operation that fails ends the step; the later ones are not run.
int CMainDlg::ApplySettings() {
    if (g_pRouterSession == nullptr) {
        return RC_GENERAL_ERROR;
    }
    int result = g_pRouterSession->SetHttpd(m_nHttpd);
    if (result == RC_OK) {
        result = g_pRouterSession->SetUpnp(m_nUpnp);
    }
    if (result == RC_OK) {
        result = g_pRouterSession->Save();
    }
    return result;
}

void CMainDlg::RunFinishStep() {
    SetDlgItemText(IDC_EXECUTE, CTextCodec::ToAnsi(kExecuteLabel));
    EnableControls(true);
    SetFocusedItem(IDC_ADDRESS);
    m_nStep = STEP_IDLE;
    FinishOutcome();
}

// Every kind of message is dispatched here, so the notification and timer
// handlers run between the steps as well.
void CMainDlg::DrainMessageQueue() {
    MSG msg;
    while (PeekMessage(&msg, false)) {
        if (!PumpMessage()) {
            CMessageLoop::Current().PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
    }
}

// While a run holds the dialog the About item is greyed as well (and its
// shortcut silent): the dialog would not open the box until the run ends.
void CMainDlg::EnableControls(bool enable) {
    for (int controlId : kLockedControls) {
        EnableDlgItem(controlId, enable);
    }
    EnableSystemMenuItem(IDM_ABOUTBOX, enable);
}

LRESULT CMainDlg::OnTelnetNotify(WPARAM wParam, LPARAM lParam) {
    if (g_pRouterSession == nullptr) {
        return 0;
    }
    if (wParam == TN_DATA_READY) {
        g_pRouterSession->OnDataReady();
    } else if (wParam == TN_FAILED) {
        const int code = g_pRouterSession->OnSocketError(static_cast<int>(lParam));
        if (code != RC_OK) {
            g_pRouterSession->Close();
            TellFailureOnce(code == RC_LOGIN_REJECTED ? FailureKind::LoginRejected
                                                      : FailureKind::Communication);
        }
    }
    return 0;
}

LRESULT CMainDlg::OnSocketFailed(WPARAM wParam, LPARAM lParam) {
    if (g_pRouterSession == nullptr || wParam != TN_FAILED) {
        return 0;
    }
    const int code = g_pRouterSession->OnSocketError(static_cast<int>(lParam));
    if (code != RC_OK) {
        g_pRouterSession->Close();
        TellFailureOnce(FailureKind::NoResponse);
    }
    return 0;
}

void CMainDlg::OnTimer(UINT_PTR timerId) {
    if (timerId == IDT_RESPONSE && g_pRouterSession != nullptr) {
        g_pRouterSession->OnResponseTimer();
    }
    DefWindowProc(WM_TIMER, timerId, 0);
}

void CMainDlg::BeginOutcome() {
    m_outcome = ExecutionOutcome{};
    m_bRecordingOutcome = true;
    m_bExecutionSucceeded = false;
    m_bFailureTold = false;
}

void CMainDlg::FinishOutcome() {
    m_bRecordingOutcome = false;
    m_outcome.finished = true;
    m_outcome.ok = m_bExecutionSucceeded;
    WipePasswords();
    if (m_outcome.ok) {
        m_outcome.result = RC_OK;
        m_outcome.kind = FailureKind::None;
    }
    if (m_outcomeObserver) {
        m_outcomeObserver(m_outcome);
    }
}

void CMainDlg::RefuseInput(const char* text) {
    ShowFailure(text, FailureKind::InputRefused);
}

void CMainDlg::ShowFailure(FailureKind kind) {
    ShowFailure(OutcomeOf(kind).message, kind);
}

// The first failure told during an execution names its kind.
void CMainDlg::ShowFailure(const char* text, FailureKind kind) {
    if (m_bRecordingOutcome && m_outcome.kind == FailureKind::None) {
        m_outcome.kind = kind;
    }
    m_bFailureTold = m_bRecordingOutcome;
    ShowMessage(text);
}

// The execution has ended (or its input was refused): no copy of the
// passwords stays in the dialog or the settings record. The fields keep
// what the user typed; the next 実行 reads them again.
void CMainDlg::WipePasswords() {
    SecureWipe(m_strLoginPassword);
    SecureWipe(m_strAdminPassword);
    if (g_pSetData != nullptr) {
        g_pSetData->WipePasswords();
    }
}

// A connection's failure notices: the execution's failure is told once,
// however many reports reach the dialog.
void CMainDlg::TellFailureOnce(FailureKind kind) {
    if (!m_bFailureTold) {
        ShowFailure(kind);
    }
}

void CMainDlg::ShowMessage(const std::string& text) {
    if (m_bRecordingOutcome) {
        m_outcome.messages.push_back(text);
    }
    AfxMessageBox(CTextCodec::ToAnsi(text));
}

}  // namespace kestrel
