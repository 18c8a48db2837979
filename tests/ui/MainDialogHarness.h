#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "CHeadlessWindowSystem.h"
#include "CMainDlg.h"
#include "CWinApp.h"
#include "ResourceIds.h"

namespace kestrel {

// The main dialog as the tool runs it, without a screen: an application
// object over the headless window system, the dialog created and made the
// main window. Also records what reached the dialog's default handling.
class RecordingMainDlg : public CMainDlg {
public:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        defaultHandled.push_back({GetSafeHwnd(), message, wParam, lParam});
        return CMainDlg::DefWindowProc(message, wParam, lParam);
    }
    std::vector<MSG> defaultHandled;
};

class MainDialogHarness {
public:
    MainDialogHarness();
    ~MainDialogHarness();

    HWND Hwnd() const { return dialog.GetSafeHwnd(); }
    // Types the three fields, as UTF-8.
    void Fill(const std::string& address, const std::string& login, const std::string& admin);
    // Pumps until the queue is empty.
    void PumpPending();
    // Pumps one message; false when none was queued.
    bool PumpOne();
    // Pumps, waiting for timers and sockets, until `done` or the limit.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Runs one press of Execute to its end.
    bool Execute();

    bool ControlsEnabled(bool enabled) const;
    std::string ExecuteButtonText() const { return ws.ControlText(Hwnd(), IDC_EXECUTE); }

    CHeadlessWindowSystem ws;
    CWinApp app{ws};
    RecordingMainDlg dialog;
};

// The nine controls an execution locks.
extern const std::vector<int> kLockedControls;

}  // namespace kestrel
