#include "CTelnetParser.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ITelnetParserEvents.h"

namespace kestrel {

namespace {

constexpr std::int32_t ACCEPT = 1;
constexpr unsigned char NO_ANSWER = 0;

// SUPPRESS GO AHEAD starts at DO: the opening request has asked for it, so
// the router's requests about it in the first chunk (its answer among them)
// are not answered.
constexpr unsigned char InitialLastCommand[CTelnetParser::OPTION_COUNT] = {
    255, 255, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};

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
        case CTelnetParser::WILL:
            return CTelnetParser::DONT;
        case CTelnetParser::DO:
            return CTelnetParser::WONT;
        default:
            return NO_ANSWER;
    }
}

}  // namespace

const unsigned char CTelnetParser::OpeningRequest[3] = {IAC, DO, OPT_SUPPRESS_GO_AHEAD};

CTelnetParser::CTelnetParser(const OptionPolicy& policy, ITelnetParserEvents& events)
    : m_policy(policy), m_events(events) {
    Reset();
}

void CTelnetParser::Reset() {
    m_bFirstChunk = true;
    std::memcpy(m_lastCommand, InitialLastCommand, sizeof m_lastCommand);
    std::fill(std::begin(m_modes), std::end(m_modes), OptionModes{});
    m_nCarryLength = 0;
    m_bInSubnegotiation = false;
    m_nTextLength = 0;
    m_text[0] = 0;
    m_nAnswerLength = 0;
}

bool CTelnetParser::Feed(const unsigned char* data, int length) {
    if (m_bFirstChunk && !SendOpeningRequest()) {
        return false;
    }
    DecodeBytes(data, length);
    m_bFirstChunk = false;
    if (m_nAnswerLength > 0 && !m_events.SendToPeer(m_answers, m_nAnswerLength)) {
        return false;
    }
    if (m_nTextLength > 0) {
        return m_events.TextReceived(m_text, m_nTextLength);
    }
    return true;
}

bool CTelnetParser::SendOpeningRequest() {
    if (!m_events.SendToPeer(OpeningRequest, sizeof OpeningRequest)) {
        return false;
    }
    // The router's WILL SUPPRESS GO AHEAD is now its answer.
    m_modes[OPT_SUPPRESS_GO_AHEAD].himAsked = true;
    return true;
}

// One pass over the carried bytes and the chunk. A command cut by the end of
// the chunk is kept for the next one instead of being read past the end.
void CTelnetParser::DecodeBytes(const unsigned char* data, int length) {
    unsigned char input[CARRY_CAPACITY + CHUNK_SIZE];
    const int chunkLength = std::clamp(length, 0, CHUNK_SIZE);
    int count = m_nCarryLength;
    std::memcpy(input, m_carry, static_cast<std::size_t>(m_nCarryLength));
    if (chunkLength > 0) {
        std::memcpy(input + count, data, static_cast<std::size_t>(chunkLength));
    }
    count += chunkLength;
    m_nCarryLength = 0;
    m_nAnswerLength = 0;
    m_nTextLength = 0;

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
    m_text[m_nTextLength] = 0;
}

void CTelnetParser::AppendText(unsigned char byte) {
    if (m_nTextLength < TEXT_CAPACITY) {
        m_text[m_nTextLength++] = static_cast<char>(byte);
    }
}

void CTelnetParser::AnswerOption(unsigned char command, unsigned char option) {
    if (command < WILL || command > DONT || m_nAnswerLength > REPLY_CAPACITY - 3) {
        return;
    }
    unsigned char answer = RefusalOfUnknownOption(command);
    if (option < OPTION_COUNT) {
        // During the first chunk each option is answered once at most.
        const bool mayAnswer = !m_bFirstChunk || m_lastCommand[option] == OPTION_UNSEEN;
        if (mayAnswer) {
            m_lastCommand[option] = command;
        }
        answer = NegotiateOption(command, option, mayAnswer);
    }
    if (answer == NO_ANSWER) {
        return;
    }
    m_answers[m_nAnswerLength++] = IAC;
    m_answers[m_nAnswerLength++] = answer;
    m_answers[m_nAnswerLength++] = option;
}

unsigned char CTelnetParser::NegotiateOption(unsigned char command, unsigned char option,
                                             bool mayAnswer) {
    OptionModes& modes = m_modes[option];
    const bool hisSide = command == WILL || command == WONT;
    const bool enable = command == WILL || command == DO;
    if (hisSide && modes.himAsked) {
        modes.himAsked = false;
        modes.him = enable;
        return NO_ANSWER;
    }
    const bool accepted = m_policy[option] == ACCEPT;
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

}  // namespace kestrel
