#pragma once

#include <cstdint>

namespace kestrel {

class ITelnetParserEvents;

// The Telnet stream of one connection (RFC 854), read chunk by chunk: each
// chunk is split into console text and commands, the peer's option requests
// are answered from the option policy it is given (RFC 855), and both go
// out through ITelnetParserEvents. What lasts between chunks (a command cut
// by the end of a chunk, an open subnegotiation, each option's state) is
// the parser's own, kept until Reset.
//
// The first chunk after Reset goes out behind the opening request (IAC DO
// SUPPRESS GO AHEAD), and answers each option once at most; the router's
// WILL or WONT SUPPRESS GO AHEAD is taken as the answer to that request.
class CTelnetParser {
public:
    static constexpr int CHUNK_SIZE = 80;       // bytes fed at once at the most
    static constexpr int TEXT_CAPACITY = 2048;  // a chunk's text without its terminator
    static constexpr int REPLY_CAPACITY = 128;  // a chunk's answers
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

    // Per option, 1 accepts it; anything else refuses it.
    using OptionPolicy = std::int32_t[OPTION_COUNT];

    // The policy and the receiver of the events outlive the parser.
    CTelnetParser(const OptionPolicy& policy, ITelnetParserEvents& events);

    // A connection's beginning: nothing negotiated, nothing carried, and the
    // next chunk is the first.
    void Reset();
    // Decodes up to CHUNK_SIZE bytes, sends the opening request (first
    // chunk only) and the answers, then hands out the text when there is
    // any. False when an event said to stop.
    bool Feed(const unsigned char* data, int length);

    // The text of the last chunk fed, NUL-terminated.
    const char* Text() const { return m_text; }
    int TextLength() const { return m_nTextLength; }

    static const unsigned char OpeningRequest[3];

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

    bool SendOpeningRequest();
    void DecodeBytes(const unsigned char* data, int length);
    void AppendText(unsigned char byte);
    // Appends at most one answer, only for a request that changes the
    // option's state on this connection; command is 251 to 254.
    void AnswerOption(unsigned char command, unsigned char option);
    // The answer to a request about an option of the table (0: none), with
    // the option's modes changed to match. mayAnswer is false for a request
    // that the first chunk's rule leaves unanswered: it then changes only
    // what needs no agreement (a side turned off, the answer to our DO).
    unsigned char NegotiateOption(unsigned char command, unsigned char option, bool mayAnswer);

    const OptionPolicy& m_policy;
    ITelnetParserEvents& m_events;
    bool m_bFirstChunk = true;
    // The last negotiation command received per option on this connection.
    unsigned char m_lastCommand[OPTION_COUNT] = {};
    OptionModes m_modes[OPTION_COUNT] = {};
    unsigned char m_carry[CARRY_CAPACITY] = {};
    int m_nCarryLength = 0;
    // Between IAC SB and IAC SE: the bytes are the option's parameters, not
    // console text. Kept from one chunk to the next.
    bool m_bInSubnegotiation = false;
    int m_nTextLength = 0;
    char m_text[TEXT_CAPACITY + 1] = {};
    int m_nAnswerLength = 0;
    unsigned char m_answers[REPLY_CAPACITY] = {};
};

}  // namespace kestrel
