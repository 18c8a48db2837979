#pragma once

#include <cstdint>

#include "CNotifySocket.h"
#include "CTelnetParser.h"
#include "ITelnetParserEvents.h"

namespace kestrel {

class CMessageTarget;

// Connection states.
constexpr int TS_IDLE = 0;
constexpr int TS_CONNECTING = 1;
constexpr int TS_WAIT_FIRST_DATA = 2;
constexpr int TS_RUNNING = 3;

// The Telnet connection to a router's console. Start begins a non-blocking
// connect and returns at once; each chunk the router sends goes to the
// connection's CTelnetParser, which splits it into console text and Telnet
// commands and answers the router's option requests (ECHO and SUPPRESS GO
// AHEAD accepted, all others refused) when they would change an option's
// state; the owner gets UM_TELNET_NOTIFY (1, 0) with the text in
// ReceivedText(). Each read notification reads one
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
class CTelnetSocket : public CNotifySocket, private ITelnetParserEvents {
public:
    static constexpr int CONSOLE_PORT = 23;
    // Start's restart argument: what it does on a connection already open.
    static constexpr int KEEP_OPEN_CONNECTION = 0;
    static constexpr int RESTART_CONNECTION = 1;
    static constexpr int CHUNK_SIZE =
        CTelnetParser::CHUNK_SIZE;  // bytes read per read notification
    static constexpr int TEXT_CAPACITY = CTelnetParser::TEXT_CAPACITY;

    // 1 accepts the option; anything else refuses it.
    static const CTelnetParser::OptionPolicy OptionPolicy;

    CTelnetSocket();
    ~CTelnetSocket() override;

    // RC_OK, RC_BAD_ADDRESS or RC_CONNECT_FAILED. On an open connection it
    // changes nothing unless restart is RESTART_CONNECTION (1), which closes it
    // silently first.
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

    // One successful read of 1 to CHUNK_SIZE bytes; longer input is taken
    // as several chunks.
    void ProcessChunk(const unsigned char* data, int length);

    // The console text of the latest chunk, NUL-terminated and free of NULs,
    // valid while UM_TELNET_NOTIFY (1) is handled.
    const char* ReceivedText() const { return m_parser.Text(); }
    int ReceivedLength() const { return m_parser.TextLength(); }

    // 1 from a successful Start to Stop.
    int IsStarted() const { return m_bOpen; }
    int State() const { return m_nState; }
    int Tag() const { return m_nTag; }
    CMessageTarget* Owner() const { return m_pNotifyWnd; }

protected:
    void OnReceive(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

private:
    bool SendToPeer(const unsigned char* bytes, int length) override;
    bool TextReceived(const char* text, int length) override;
    void ResetConnectionFields();
    // A read that gave no chunk: 0 at the end of the stream, negative when
    // it failed or would have blocked.
    void OnNothingRead(int count);
    void ReportFailure(LPARAM code);
    bool NotifyOwner(WPARAM wParam, LPARAM lParam);

    int m_bOpen = 0;
    int m_nState = TS_IDLE;
    int m_nTag = 0;
    CMessageTarget* m_pNotifyWnd = nullptr;
    int m_nPort = CONSOLE_PORT;
    long long m_nConnectedAtMs = -1;
    CTelnetParser m_parser{OptionPolicy, *this};
};

}  // namespace kestrel
