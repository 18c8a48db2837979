#include "CTelnetSocket.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "ResultCodes.h"

namespace kestrel {

namespace {

constexpr std::int32_t ACCEPT = 1;
constexpr unsigned char NO_ANSWER = 0;

// One side of an option after a request about it: the request enables the
// side (WILL for the router's, DO for ours) or disables it. Only a change is
// answered: agreed (agree) when the option is accepted, refused (refuse)
// otherwise; turning a side off is always agreed, with refuse.
struct SideStep {
    unsigned char answer;
    bool on;
};

SideStep StepOfSide(bool enable, bool on, bool accepted, unsigned char agree,
                    unsigned char refuse) {
    if (enable == on) {
        return {NO_ANSWER, on};
    }
    if (enable && accepted) {
        return {agree, true};
    }
    return {refuse, false};
}

// An option without a table entry is never enabled: a request to enable it
// is refused as RFC 854 refuses (DONT to WILL, WONT to DO; a server that
// asks DO waits for WILL or WONT, DONT would be no answer), and a WONT or
// DONT, which leaves it off, is not answered.
unsigned char RefusalOfUnknownOption(unsigned char command) {
    switch (command) {
        case CTelnetSocket::WILL:
            return CTelnetSocket::DONT;
        case CTelnetSocket::DO:
            return CTelnetSocket::WONT;
        default:
            return NO_ANSWER;
    }
}

}  // namespace

const std::int32_t CTelnetSocket::OptionPolicy[OPTION_COUNT] = {
    0, ACCEPT, 0, ACCEPT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0,      0, 0,      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// SUPPRESS GO AHEAD starts at DO: the opening request has asked for it, so
// the router's requests about it in the first chunk (its answer among them)
// are not answered.
const unsigned char CTelnetSocket::InitialOptionState[OPTION_COUNT] = {
    255, 255, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};

unsigned char CTelnetSocket::OptionState[OPTION_COUNT] = {};

const unsigned char CTelnetSocket::InitialRequest[3] = {IAC, DO, OPT_SUPPRESS_GO_AHEAD};

CTelnetSocket::CTelnetSocket() {
    ResetOptionState();
}

CTelnetSocket::~CTelnetSocket() = default;

int CTelnetSocket::Start(int tag, int restart, const char* address, CMessageTarget* owner) {
    if (m_bOpen == 1) {
        if (restart != 1) {
            return RC_OK;
        }
        ResetConnectionFields();
        Disconnect();
    }
    m_nState = TS_CONNECTING;
    // Every connection negotiates afresh and starts with nothing carried.
    ResetOptionState();
    std::fill(std::begin(m_modes), std::end(m_modes), OptionModes{});
    m_nCarryLength = 0;
    m_bInSubnegotiation = false;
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
        const int piece = std::min(length, CHUNK_SIZE);
        if (m_nState == TS_WAIT_FIRST_DATA) {
            if (SendRaw(InitialRequest, sizeof InitialRequest) != RC_OK) {
                ReportFailure(RC_SEND_FAILED);
                return;
            }
            // The router's WILL SUPPRESS GO AHEAD is now its answer.
            m_modes[OPT_SUPPRESS_GO_AHEAD].himAsked = true;
            if (!DecodeChunk(data, piece)) {
                return;
            }
        } else if (m_nState == TS_RUNNING) {
            if (!DecodeChunk(data, piece)) {
                return;
            }
        }
        data += piece;
        length -= piece;
    }
}

bool CTelnetSocket::DecodeChunk(const unsigned char* data, int length) {
    DecodeBytes(data, length);
    // The first chunk's answers have been chosen; from here on the connection
    // is running, so a chunk that a nested message loop reads inside the
    // notifications below is treated as a later one (and the opening request
    // goes out only once), and a Stop there is not undone.
    if (m_nState == TS_WAIT_FIRST_DATA) {
        m_nState = TS_RUNNING;
    }
    if (ReplyLength > 0 && SendRaw(ReplyBuffer, ReplyLength) != RC_OK) {
        ReportFailure(RC_SEND_FAILED);
        return false;
    }
    if (ReceivedLength > 0) {
        // The owner may have met a failure of this connection meanwhile.
        return NotifyOwner(TN_DATA_READY, 0) && !HasFailed();
    }
    return true;
}

// One pass over the carried bytes and the chunk. A command cut by the end of
// the chunk is kept for the next one instead of being read past the end.
void CTelnetSocket::DecodeBytes(const unsigned char* data, int length) {
    unsigned char input[CARRY_CAPACITY + CHUNK_SIZE];
    const int chunkLength = std::clamp(length, 0, CHUNK_SIZE);
    int count = m_nCarryLength;
    std::memcpy(input, m_carry, static_cast<std::size_t>(m_nCarryLength));
    if (chunkLength > 0) {
        std::memcpy(input + count, data, static_cast<std::size_t>(chunkLength));
    }
    count += chunkLength;
    m_nCarryLength = 0;
    ReplyLength = 0;
    ReceivedLength = 0;

    int i = 0;
    while (i < count) {
        const unsigned char b = input[i];
        if (b != IAC) {
            // NULs are dropped, and so are a subnegotiation's parameters
            // (RFC 855): they belong to the option, not to the console's text.
            if (b != 0 && !m_bInSubnegotiation) {
                AppendText(b);
            }
            ++i;
        } else if (i + 1 == count) {
            m_carry[m_nCarryLength++] = IAC;
            ++i;
        } else if (input[i + 1] == IAC) {
            if (!m_bInSubnegotiation) {
                AppendText(IAC);
            }
            i += 2;
        } else if (input[i + 1] < WILL) {
            // NOP, DM, GA, SB, SE and the rest: dropped unanswered. SB begins
            // the parameters and SE ends them; any other command met among
            // them ends a subnegotiation that lacks its SE.
            m_bInSubnegotiation = input[i + 1] == SB;
            i += 2;
        } else if (i + 2 == count) {
            m_carry[m_nCarryLength++] = IAC;
            m_carry[m_nCarryLength++] = input[i + 1];
            i += 2;
        } else {
            m_bInSubnegotiation = false;
            AnswerOption(input[i + 1], input[i + 2]);
            i += 3;
        }
    }
    ReceivedText[ReceivedLength] = 0;
}

void CTelnetSocket::AppendText(unsigned char byte) {
    if (ReceivedLength < TEXT_CAPACITY) {
        ReceivedText[ReceivedLength++] = static_cast<char>(byte);
    }
}

void CTelnetSocket::AnswerOption(unsigned char command, unsigned char option) {
    if (command < WILL || command > DONT || ReplyLength > REPLY_CAPACITY - 3) {
        return;
    }
    unsigned char answer = RefusalOfUnknownOption(command);
    if (option < OPTION_COUNT) {
        // During the first chunk each option is answered once at most.
        const bool mayAnswer =
            m_nState != TS_WAIT_FIRST_DATA || OptionState[option] == OPTION_UNSEEN;
        if (mayAnswer) {
            OptionState[option] = command;
        }
        answer = NegotiateOption(command, option, mayAnswer);
    }
    if (answer == NO_ANSWER) {
        return;
    }
    ReplyBuffer[ReplyLength++] = IAC;
    ReplyBuffer[ReplyLength++] = answer;
    ReplyBuffer[ReplyLength++] = option;
}

unsigned char CTelnetSocket::NegotiateOption(unsigned char command, unsigned char option,
                                             bool mayAnswer) {
    OptionModes& modes = m_modes[option];
    const bool hisSide = command == WILL || command == WONT;
    const bool enable = command == WILL || command == DO;
    if (hisSide && modes.himAsked) {
        modes.himAsked = false;
        modes.him = enable;
        return NO_ANSWER;
    }
    const bool accepted = OptionPolicy[option] == ACCEPT;
    bool& on = hisSide ? modes.him : modes.us;
    const SideStep step = hisSide ? StepOfSide(enable, on, accepted, DO, DONT)
                                  : StepOfSide(enable, on, accepted, WILL, WONT);
    // A side goes on only with our answer; it goes off whatever we answer
    // (RFC 854: WONT and DONT cannot be refused).
    if (mayAnswer || !step.on) {
        on = step.on;
    }
    return mayAnswer ? step.answer : NO_ANSWER;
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

void CTelnetSocket::OnSend(int error) {
    CNotifySocket::OnSend(error);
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

void CTelnetSocket::ResetOptionState() {
    std::memcpy(OptionState, InitialOptionState, sizeof OptionState);
}

}  // namespace kestrel
