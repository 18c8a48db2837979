#pragma once

#include <cstdint>

#include "CNotifySocket.h"

namespace kestrel {

class CMessageTarget;

// Connection states.
constexpr int TS_IDLE = 0;
constexpr int TS_CONNECTING = 1;
constexpr int TS_WAIT_FIRST_DATA = 2;
constexpr int TS_RUNNING = 3;

// The Telnet connection to a router's console. Start begins a non-blocking
// connect and returns at once; each chunk the router sends is split into
// console text and Telnet commands, the router's option requests are
// answered (ECHO and SUPPRESS GO AHEAD accepted, all others refused) when
// they would change an option's state, and the owner gets UM_TELNET_NOTIFY
// (1, 0) with the text in ReceivedText. Each read notification reads one
// chunk; a whole chunk brings the next notification at once (see
// CAsyncSocket::Receive), so the owner gets its turn between chunks.
//
// What the owner is told about failures, at most one of them per connection
// (from Start to Stop), and nothing at all after it:
// - UM_SOCKET_FAILED (2, RC_SOCKET_ERROR), sent: the connect failed (refused,
//   unreachable, timed out, forbidden, or a host name without an address),
//   or a read or write notification carried an error;
// - UM_TELNET_NOTIFY (2, RC_SEND_FAILED), sent: the opening request or the
//   answers to the router's option requests could not be sent;
// - UM_TELNET_NOTIFY (2, RC_RECEIVE_FAILED), sent: a read failed;
// - UM_TELNET_NOTIFY (2, RC_CONNECTION_CLOSED), posted: the router closed or
//   reset the connection, after all the text that came before it.
// After that report the connection reads nothing, sends nothing (SendText
// fails) and tells the owner nothing more, not even text that has already
// arrived. A SendText that fails is only returned (RC_SEND_FAILED), never
// reported, and leaves the connection as it is: the report of what broke it
// may still come. A close report is posted, so it may still be in the
// owner's queue when the owner has stopped the connection.
//
// The owner may stop and delete the object inside any notification sent to
// it; the object then touches nothing more.
class CTelnetSocket : public CNotifySocket {
public:
    static constexpr int CONSOLE_PORT = 23;
    static constexpr int CHUNK_SIZE = 80;       // bytes read per read notification
    static constexpr int TEXT_CAPACITY = 2048;  // ReceivedText without its terminator
    static constexpr int REPLY_CAPACITY = 128;  // ReplyBuffer
    // A command cut by the end of a chunk: IAC, or IAC and a verb.
    static constexpr int CARRY_CAPACITY = 2;
    static constexpr int OPTION_COUNT = 39;  // options 0 to 38 have table entries

    // Telnet command codes.
    static constexpr unsigned char IAC = 255;
    static constexpr unsigned char DONT = 254;
    static constexpr unsigned char DO = 253;
    static constexpr unsigned char WONT = 252;
    static constexpr unsigned char WILL = 251;
    static constexpr unsigned char SB = 250;
    static constexpr unsigned char GA = 249;
    static constexpr unsigned char SE = 240;
    static constexpr unsigned char OPT_ECHO = 1;
    static constexpr unsigned char OPT_SUPPRESS_GO_AHEAD = 3;
    // An option with no negotiation seen on this connection yet.
    static constexpr unsigned char OPTION_UNSEEN = 255;

    // 1 accepts the option; anything else refuses it.
    static const std::int32_t OptionPolicy[OPTION_COUNT];
    static const unsigned char InitialOptionState[OPTION_COUNT];
    // The last negotiation command received per option, for the one
    // connection of the process; reset from InitialOptionState.
    static unsigned char OptionState[OPTION_COUNT];
    // IAC DO SUPPRESS GO AHEAD, sent ahead of the first chunk's answers.
    static const unsigned char InitialRequest[3];

    CTelnetSocket();
    ~CTelnetSocket() override;

    // RC_OK, RC_BAD_ADDRESS or RC_CONNECT_FAILED. On an open connection it
    // changes nothing unless restart is 1, which closes it silently first.
    // RC_BAD_ADDRESS: 0.0.0.0 or a numeric address in any form but four
    // decimal numbers; RC_CONNECT_FAILED: text that is neither that nor a
    // host name. A host name is looked up without blocking the loop; the
    // 20 s connect limit covers the lookup.
    int Start(int tag, int restart, const char* address, CMessageTarget* owner);
    // Closes the connection when tag is the one it was started with.
    void Stop(int tag);
    // One send: RC_OK or RC_SEND_FAILED (also, unsent, once the connection
    // has failed).
    int SendText(const char* data, int length);
    // The port Start connects to; CONSOLE_PORT unless changed.
    void SetPort(int port) { m_nPort = port; }
    // When the current connection was established, on the message loop's
    // clock; -1 while it is not (yet).
    long long ConnectedAtMs() const { return m_nConnectedAtMs; }

    // One successful read of 1 to CHUNK_SIZE bytes.
    void ProcessChunk(const unsigned char* data, int length);
    // Decodes a chunk, sends its answers, then tells the owner about its
    // text. False when the owner destroyed this object meanwhile.
    bool DecodeChunk(const unsigned char* data, int length);
    // Appends at most one answer to ReplyBuffer, only for a request that
    // changes the option's state on this connection; command is 251 to 254.
    void AnswerOption(unsigned char command, unsigned char option);

    int m_bOpen = 0;
    int m_nState = TS_IDLE;
    int m_nTag = 0;
    CMessageTarget* m_pNotifyWnd = nullptr;

    int ReceivedLength = 0;
    char ReceivedText[TEXT_CAPACITY + 1] = {};
    int ReplyLength = 0;
    unsigned char ReplyBuffer[REPLY_CAPACITY] = {};

protected:
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

private:
    // A carried command and a whole chunk must fit both buffers.
    static_assert(CARRY_CAPACITY + CHUNK_SIZE <= TEXT_CAPACITY);
    static_assert((CARRY_CAPACITY + CHUNK_SIZE) / 3 * 3 <= REPLY_CAPACITY);

    // Whether each side of an option is enabled on this connection, as RFC
    // 1143 keeps it: "him" is the router's side (it WILL), "us" ours (we
    // WILL). Only a request that changes a side is answered, so a peer that
    // acknowledges every answer it gets cannot start a loop.
    struct OptionModes {
        bool him = false;
        bool us = false;
        // We have sent DO and wait for the router's answer, which is then
        // taken, not answered.
        bool himAsked = false;
    };

    // The answer to a request about an option of the table (0: none), with
    // the option's modes changed to match. mayAnswer is false for a request
    // that the first chunk's rule leaves unanswered: it then changes only
    // what needs no agreement (a side turned off, the answer to our DO).
    unsigned char NegotiateOption(unsigned char command, unsigned char option, bool mayAnswer);
    void ResetConnectionFields();
    // A read that gave no chunk: 0 at the end of the stream, negative when
    // it failed or would have blocked.
    void OnNothingRead(int count);
    void DecodeBytes(const unsigned char* data, int length);
    void AppendText(unsigned char byte);
    void ReportFailure(LPARAM code);
    bool NotifyOwner(WPARAM wParam, LPARAM lParam);
    static void ResetOptionState();

    int m_nPort = CONSOLE_PORT;
    long long m_nConnectedAtMs = -1;
    OptionModes m_modes[OPTION_COUNT] = {};
    unsigned char m_carry[CARRY_CAPACITY] = {};
    int m_nCarryLength = 0;
    // Between IAC SB and IAC SE: the bytes are the option's parameters, not
    // console text. Kept from one chunk to the next.
    bool m_bInSubnegotiation = false;
};

}  // namespace kestrel
