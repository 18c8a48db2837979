#include "MainDialogHarness.h"

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "ResourceIds.h"

namespace kestrel {

namespace {

// Keeps the loop waking up while a test waits, so a wait never blocks for
// good when nothing else is due.
class Ticker : public CMessageTarget {
public:
    Ticker() { SetTimer(GetSafeHwnd(), 1, 10); }
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
};

}  // namespace

const std::vector<int> kLockedControls = {IDC_ADDRESS, IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD,
                                          IDC_EXECUTE, IDC_HTTPD_ON,       IDC_HTTPD_OFF,
                                          IDC_UPNP_ON, IDC_UPNP_OFF,       IDCANCEL};

MainDialogHarness::MainDialogHarness() {
    app.m_pMainWnd = &dialog;
    dialog.Create();
}

MainDialogHarness::~MainDialogHarness() {
    // Members are destroyed in reverse order, the dialog before the application, so the pointer is
    // cleared while both still exist.
    app.m_pMainWnd = nullptr;
}

void MainDialogHarness::Fill(const std::string& address, const std::string& login,
                             const std::string& admin) {
    ws.Type(Hwnd(), IDC_ADDRESS, address);
    ws.Type(Hwnd(), IDC_LOGIN_PASSWORD, login);
    ws.Type(Hwnd(), IDC_ADMIN_PASSWORD, admin);
}

void MainDialogHarness::PumpPending() {
    while (PumpOne()) {
    }
}

bool MainDialogHarness::PumpOne() {
    MSG msg;
    // Looks without removing the message; PumpMessage takes it, and would wait if the queue were
    // empty.
    if (!PeekMessage(&msg, false)) {
        return false;
    }
    PumpMessage();
    return true;
}

bool MainDialogHarness::PumpUntil(const std::function<bool()>& done,
                                  std::chrono::milliseconds limit) {
    Ticker ticker;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline and before any pumping, so one that already
    // holds succeeds at once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        PumpMessage();
    }
    return true;
}

bool MainDialogHarness::Execute() {
    if (!ws.PressButton(Hwnd(), IDC_EXECUTE)) {
        return false;
    }
    PumpOne();  // the press itself; the outcome starts afresh here
    return PumpUntil([this] { return dialog.Outcome().finished && dialog.Step() == STEP_IDLE; });
}

bool MainDialogHarness::ControlsEnabled(bool enabled) const {
    for (int id : kLockedControls) {
        if (ws.IsControlEnabled(Hwnd(), id) != enabled) {
            return false;
        }
    }
    return true;
}

}  // namespace kestrel
