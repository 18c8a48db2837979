#include "CTelnetSocket.h"

#include <algorithm>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "ResultCodes.h"

namespace kestrel {

const CTelnetParser::OptionPolicy CTelnetSocket::OptionPolicy = {
    0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

CTelnetSocket::CTelnetSocket() = default;

CTelnetSocket::~CTelnetSocket() = default;

int CTelnetSocket::Start(int tag, int restart, const char* address, CMessageTarget* owner) {
    if (m_bOpen == 1) {
        if (restart != RESTART_CONNECTION) {
            return RC_OK;
        }
        ResetConnectionFields();
        Disconnect();
    }
    m_nState = TS_CONNECTING;
    // Every connection negotiates afresh and starts with nothing carried.
    m_parser.Reset();
    m_nConnectedAtMs = -1;
    const int result = ConnectTo(m_nPort, address, owner);
    if (result != RC_OK) {
        return result;
    }
    m_pNotifyWnd = owner;
    m_nTag = tag;
    m_bOpen = 1;
    m_nState = TS_WAIT_FIRST_DATA;
    return RC_OK;
}

void CTelnetSocket::Stop(int tag) {
    if (tag != m_nTag || m_bOpen != 1) {
        return;
    }
    ResetConnectionFields();
    Disconnect();
}

// A failed send is returned, not reported: the session may send before the
// connect has ended, and the transport's own report of a broken connection
// still follows (once).
int CTelnetSocket::SendText(const char* data, int length) {
    return SendRaw(data, length) == RC_OK ? RC_OK : RC_SEND_FAILED;
}

void CTelnetSocket::ProcessChunk(const unsigned char* data, int length) {
    if (data == nullptr) {
        return;
    }
    // Longer input than one read can give is taken as several chunks.
    while (length > 0 && !HasFailed()) {
        if (m_nState != TS_WAIT_FIRST_DATA && m_nState != TS_RUNNING) {
            return;
        }
        const int piece = std::min(length, CHUNK_SIZE);
        // From the first chunk on the connection is running, so a chunk that
        // a nested message loop reads inside the notifications the parser
        // causes is treated as a later one (the parser sends the opening
        // request only once), and a Stop there is not undone.
        m_nState = TS_RUNNING;
        if (!m_parser.Feed(data, piece)) {
            return;
        }
        data += piece;
        length -= piece;
    }
}

bool CTelnetSocket::SendToPeer(const unsigned char* bytes, int length) {
    if (SendRaw(bytes, length) != RC_OK) {
        ReportFailure(RC_SEND_FAILED);
        return false;
    }
    return true;
}

bool CTelnetSocket::TextReceived(const char* /*text*/, int /*length*/) {
    // The owner may have met a failure of this connection meanwhile.
    return NotifyOwner(TN_DATA_READY, 0) && !HasFailed();
}

void CTelnetSocket::OnReceive(int error) {
    CNotifySocket::OnReceive(error);
    if (error != SOCKERR_NONE || HasFailed()) {
        return;  // after the connection's failure nothing more is read
    }
    unsigned char chunk[CHUNK_SIZE];
    const int count = ReceiveRaw(chunk, CHUNK_SIZE);
    if (count <= 0) {
        OnNothingRead(count);
        return;
    }
    ProcessChunk(chunk, count);
}

void CTelnetSocket::OnNothingRead(int count) {
    if (count == 0) {
        return;  // the close notification tells about the end of the stream
    }
    if (GetLastError() == SOCKERR_WOULD_BLOCK) {
        // The chunk before filled the read exactly: the notification that
        // came after it at once found nothing more (yet).
        return;
    }
    // A read that met a reset has queued the close notification, which
    // tells it as the connection's end; any other failure is told here.
    if (!IsCloseDue()) {
        ReportFailure(RC_RECEIVE_FAILED);
    }
}

void CTelnetSocket::OnConnect(int error) {
    if (error == SOCKERR_NONE) {
        m_nState = TS_WAIT_FIRST_DATA;
        m_nConnectedAtMs = CMessageLoop::Current().Clock().NowMs();
    }
    CNotifySocket::OnConnect(error);
}

// Posted, not sent: the owner handles it after the current notification.
// The router's close and its reset (a close notification with an error) are
// told alike, so the owner ends at once instead of waiting for a time limit.
void CTelnetSocket::OnClose(int /*error*/) {
    if (m_bOpen == 1 && MarkFailed() && m_pNotifyWnd != nullptr) {
        kestrel::PostMessage(m_pNotifyWnd->GetSafeHwnd(), UM_TELNET_NOTIFY, TN_FAILED,
                             RC_CONNECTION_CLOSED);
    }
}

void CTelnetSocket::ResetConnectionFields() {
    m_bOpen = 0;
    m_nState = TS_IDLE;
    m_nTag = 0;
    m_pNotifyWnd = nullptr;
    m_nConnectedAtMs = -1;
}

// The connection's one failure report, sent; nothing is reported after it.
void CTelnetSocket::ReportFailure(LPARAM code) {
    if (MarkFailed()) {
        NotifyOwner(TN_FAILED, code);
    }
}

bool CTelnetSocket::NotifyOwner(WPARAM wParam, LPARAM lParam) {
    if (m_pNotifyWnd == nullptr) {
        return true;
    }
    return SendAndSurvive(m_pNotifyWnd, UM_TELNET_NOTIFY, wParam, lParam);
}

}  // namespace kestrel
