#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CAsyncSocket.h"
#include "CCommandLog.h"
#include "CHeadlessWindowSystem.h"
#include "ExecutionOutcome.h"

namespace kestrel {

class CMainDlg;

// One execution as a user at the screen would run it, without a screen: the
// application starts the main dialog modally on the headless window system;
// when it is shown, the address and passwords are typed into its fields, the
// radio buttons clicked and 実行 pressed, all through the window system's
// user-input paths. When the dialog reports the execution's end, the
// password fields are overwritten and the dialog is closed with its Cancel
// button, which ends the application.
class CHeadlessExecution {
public:
    struct Request {
        std::string address;     // UTF-8, as typed
        std::string_view login;  // UTF-8; held by the caller, not copied here
        std::string_view admin;  // UTF-8
        bool httpdOn = false;
        bool upnpOn = false;
        int port = 23;  // the console's TCP port
        // How long the connect may take: what remains of the one limit for
        // a router's name and its connect once the name has been looked up
        // (the whole limit for an address given as numbers).
        int connectLimitMs = CAsyncSocket::CONNECT_TIMEOUT_MS;
    };
    // Told each message box's text (UTF-8) when the box is shown.
    using MessageSink = std::function<void(const std::string& text)>;

    // Told after every step the session records (CCommandLog), while the
    // execution runs.
    using ProgressSink = std::function<void(const CCommandLog& log)>;

    explicit CHeadlessExecution(MessageSink sink, ProgressSink progress = {});

    // Runs the application once. The outcome is the dialog's own record;
    // `finished` stays false when the dialog never got to run an execution.
    ExecutionOutcome Run(const Request& request);
    // Every message box shown during the run, in order (the dialog's, and
    // the application's own when it could not start).
    std::vector<std::string> Messages() const { return m_windowSystem.MessageTexts(); }
    // What the run's connection got to, as the session last recorded it.
    const CCommandLog& Log() const { return m_log; }

private:
    void OnDialogShown(HWND dialog, int templateId);
    bool StartExecution(CMainDlg& dialog);
    void TypeSecret(HWND dialog, int controlId, std::string_view text);
    void OnExecutionEnded(HWND dialog, const ExecutionOutcome& outcome);
    void CloseDialog(HWND dialog);

    CHeadlessWindowSystem m_windowSystem;
    void OnProgress(const CCommandLog& log);

    MessageSink m_sink;
    ProgressSink m_progress;
    CCommandLog m_log;
    const Request* m_pRequest = nullptr;
    ExecutionOutcome m_outcome;
};

}  // namespace kestrel
