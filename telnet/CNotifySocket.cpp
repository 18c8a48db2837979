#include "CNotifySocket.h"

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "ResultCodes.h"

namespace kestrel {

CNotifySocket::CNotifySocket() : m_pAlive(std::make_shared<bool>(true)) {}

CNotifySocket::~CNotifySocket() {
    *m_pAlive = false;
}

int CNotifySocket::ConnectTo(int port, const char* address, CMessageTarget* owner) {
    m_bFailed = false;
    if (!Create()) {
        return RC_CONNECT_FAILED;
    }
    if (!Connect(address, port)) {
        const int reason = GetLastError();
        // Would-block counts as started: the connect goes on in the background and its outcome
        // arrives through OnConnect.
        if (reason != SOCKERR_WOULD_BLOCK) {
            Close();
            return reason == SOCKERR_ADDR_NOT_AVAIL ? RC_BAD_ADDRESS : RC_CONNECT_FAILED;
        }
    }
    // Set only once the connect has started, so a start that fails here is told by the return
    // value alone.
    m_pOwnerWnd = owner;
    return RC_OK;
}

void CNotifySocket::Disconnect() {
    m_pOwnerWnd = nullptr;
    m_bFailed = false;
    Close();
}

int CNotifySocket::SendRaw(const void* data, int length) {
    if (m_bFailed) {
        return RC_SOCKET_ERROR;
    }
    return Send(data, length, 0) == SOCKET_ERROR ? RC_SOCKET_ERROR : RC_OK;
}

int CNotifySocket::ReceiveRaw(void* buffer, int size) {
    return Receive(buffer, size, 0);
}

void CNotifySocket::OnReceive(int error) {
    ReportError(error);
}

void CNotifySocket::OnSend(int error) {
    ReportError(error);
}

void CNotifySocket::OnConnect(int error) {
    ReportError(error);
}

void CNotifySocket::OnClose(int error) {
    ReportError(error);
}

bool CNotifySocket::MarkFailed() {
    if (m_bFailed) {
        return false;
    }
    m_bFailed = true;
    return true;
}

bool CNotifySocket::SendAndSurvive(CMessageTarget* target, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    const std::shared_ptr<bool> alive = m_pAlive;
    kestrel::SendMessage(target->GetSafeHwnd(), message, wParam, lParam);
    return *alive;
}

// The owner may destroy this object while it handles the report; nothing
// is touched after it.
void CNotifySocket::ReportError(int error) {
    // The order matters: error 0 must not mark the connection, while a real error marks it even
    // when there is no owner to tell.
    if (error != SOCKERR_NONE && MarkFailed() && m_pOwnerWnd != nullptr) {
        SendAndSurvive(m_pOwnerWnd, UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR);
    }
}

}  // namespace kestrel
