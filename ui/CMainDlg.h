#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "CDialog.h"
#include "ExecutionOutcome.h"

namespace kestrel {

// Steps of one execution (m_nStep). The values 4 to 9 are not used.
constexpr std::int16_t STEP_IDLE = 0;     // no execution runs
constexpr std::int16_t STEP_BEGIN = 1;    // lock the controls, show "実行中"
constexpr std::int16_t STEP_OPEN = 2;     // open the session
constexpr std::int16_t STEP_APPLY = 3;    // both settings and the save; close; report success
constexpr std::int16_t STEP_CLOSE = 10;   // close the session
constexpr std::int16_t STEP_FAILED = 11;  // report that the setting failed
constexpr std::int16_t STEP_FINISH = 12;  // restore the button text, unlock the controls

// The tool's main window. The user types the router's address and the two
// passwords, picks ON or OFF for "httpd service" and "upnp use", and presses
// 実行. The input is checked and stored in the settings record, and a step
// machine driven by UM_STEP, which the dialog posts to itself, runs the
// execution: one step per message, the queue run empty after each step.
//
// The dialog creates the program's one settings record (g_pSetData) and one
// session (g_pRouterSession) and destroys them with itself. It is the owner
// window of the session: the transport's notifications and the response
// timer arrive here and are handed to the session.
class CMainDlg : public CDialog {
public:
    explicit CMainDlg(CWnd* parent = nullptr);
    ~CMainDlg() override;

    // The address field's text as four numbers: dot-separated pieces, each
    // read as a decimal integer the way the C library does (leading white
    // space, one sign, digits up to the first other character, 32-bit
    // wrap-around); a fifth and later piece replaces the fourth.
    void ParseAddress(std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d) const;
    // Refuses all-zero, all-255 and any number above 255.
    bool IsAddressValid() const;

    std::int16_t Step() const { return m_nStep; }
    // The radio choices as last read from the controls: 0 = ON, 1 = OFF.
    std::int32_t HttpdChoice() const { return m_nHttpd; }
    std::int32_t UpnpChoice() const { return m_nUpnp; }
    const ExecutionOutcome& Outcome() const { return m_outcome; }
    // Called once when an execution has finished (also a refused input).
    void SetOutcomeObserver(std::function<void(const ExecutionOutcome&)> observer) {
        m_outcomeObserver = std::move(observer);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    bool OnInitDialog() override;
    void OnCancel() override;

    void OnSysCommand(UINT commandId, LPARAM lParam);
    void OnPaint();
    HICON OnQueryDragIcon() const { return m_hIcon; }
    void OnExecute();
    void ValidateAndStore();
    LRESULT OnStep(WPARAM wParam, LPARAM lParam);
    void EnableControls(bool enable);
    LRESULT OnTelnetNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnSocketFailed(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR timerId);

private:
    void RunCurrentStep();
    void RunOpenStep();
    void RunApplyStep();
    void RunFinishStep();
    void CloseSession();
    void DrainMessageQueue();
    int ApplySettings();

    void BeginOutcome();
    void FinishOutcome();
    void RefuseInput(const char* text);
    // With the kind's message from the outcome table.
    void ShowFailure(FailureKind kind);
    void ShowFailure(const char* text, FailureKind kind);
    void TellFailureOnce(FailureKind kind);
    void ShowMessage(const std::string& text);
    void WipePasswords();

    HICON m_hIcon;
    std::string m_strAddress;
    std::string m_strLoginPassword;
    std::string m_strAdminPassword;
    // Set again by OnInitDialog; initialised here so nothing ever reads an
    // indeterminate value (the base initialisation already exchanges them).
    std::int16_t m_nStep = STEP_IDLE;
    std::int32_t m_nHttpd = 1;
    std::int32_t m_nUpnp = 1;

    ExecutionOutcome m_outcome;
    bool m_bRecordingOutcome = false;
    bool m_bExecutionSucceeded = false;
    bool m_bFailureTold = false;  // this execution's failure has been told
    std::function<void(const ExecutionOutcome&)> m_outcomeObserver;
};

}  // namespace kestrel
