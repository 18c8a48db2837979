#pragma once

#include <vector>

#include "CMessageTarget.h"
#include "CRouterSession.h"
#include "WindowMessages.h"

namespace kestrel {

// Stands where the main dialog stands: it forwards the socket's notifications
// and the response timer to the session exactly as the dialog does, closes
// the session after a reported failure, and records what it was told.
class SessionOwner : public CMessageTarget {
public:
    explicit SessionOwner(CRouterSession& session) : m_session(session) {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case UM_TELNET_NOTIFY:
                if (wParam == TN_DATA_READY) {
                    m_session.OnDataReady();
                } else if (wParam == TN_FAILED) {
                    Report(m_session.OnSocketError(static_cast<int>(lParam)));
                }
                break;
            case UM_SOCKET_FAILED:
                if (wParam == TN_FAILED) {
                    Report(m_session.OnSocketError(static_cast<int>(lParam)));
                }
                break;
            case WM_TIMER:
                ++timerTicks;
                if (wParam == IDT_RESPONSE) {
                    m_session.OnResponseTimer();
                }
                break;
            case UM_SESSION_STATE:
                sessionStates.push_back(wParam);
                break;
            default:
                break;
        }
        return 0;
    }

    // Codes the dialog would have shown a message for.
    std::vector<int> reported;
    // Per reported failure: whether the session still held a socket after
    // the owner closed it.
    std::vector<bool> socketHeldAfterClose;
    // UM_SESSION_STATE wParams, in the order they were delivered.
    std::vector<WPARAM> sessionStates;
    int timerTicks = 0;

private:
    void Report(int code) {
        if (code != 0) {
            reported.push_back(code);
            m_session.Close();
            socketHeldAfterClose.push_back(m_session.HasSocket());
        }
    }

    CRouterSession& m_session;
};

}  // namespace kestrel
