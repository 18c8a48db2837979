#include "routersim/TelnetDecoder.h"

#include "routersim/TelnetCodes.h"

namespace kestrel {

namespace routersim {
namespace {

std::string VerbName(unsigned char verb) {
    switch (verb) {
        case kWill:
            return "WILL";
        case kWont:
            return "WONT";
        case kDo:
            return "DO";
        // m_verb is set only from bytes 251 to 254, so what remains here is 254.
        default:
            return "DONT";
    }
}

// The two-byte commands 240..249, by name.
std::string CommandName(unsigned char command) {
    static const char* const kNames[] = {"SE", "NOP", "DM", "BRK", "IP",
                                         "AO", "AYT", "EC", "EL",  "GA"};
    if (command >= kSe && command < kSb) {
        // The table starts at 240, so 241 gives index 1, "NOP", and 249 gives index 9, "GA". 250
        // opens a sub-negotiation and has no entry.
        return kNames[command - kSe];
    }
    return "IAC " + std::to_string(command);  // not a command at all
}

TelnetDecoder::Event DataEvent(unsigned char byte) {
    TelnetDecoder::Event event;
    event.kind = TelnetDecoder::Event::Kind::Data;
    event.data = static_cast<char>(byte);
    return event;
}

TelnetDecoder::Event CommandEvent(std::string name) {
    TelnetDecoder::Event event;
    event.kind = TelnetDecoder::Event::Kind::Command;
    event.name = std::move(name);
    return event;
}

}  // namespace

std::string OptionName(unsigned char option) {
    switch (option) {
        case kOptEcho:
            return "ECHO";
        case kOptSga:
            return "SGA";
        case kOptTtype:
            return "TTYPE";
        case kOptNaws:
            return "NAWS";
        default:
            return std::to_string(option);
    }
}

TelnetDecoder::Event TelnetDecoder::Feed(unsigned char byte) {
    switch (m_state) {
        case State::Data:
            if (byte == kIac) {
                m_state = State::Iac;
                return {};
            }
            return DataEvent(byte);
        case State::Iac:
            return AfterIac(byte);
        case State::Verb: {
            m_state = State::Data;
            Event event;
            event.kind = Event::Kind::Negotiation;
            event.verb = m_verb;
            event.option = byte;
            event.name = VerbName(m_verb) + " " + OptionName(byte);
            return event;
        }
        case State::SbOption:
            m_subnegotiation = "SB " + OptionName(byte);
            m_parameters = 0;
            m_state = State::Sb;
            return {};
        case State::Sb:
        case State::SbIac:
            return InSubnegotiation(byte);
    }
    return {};
}

TelnetDecoder::Event TelnetDecoder::AfterIac(unsigned char byte) {
    // Data is the state after a complete command; the branches that need more bytes set another
    // one.
    m_state = State::Data;
    if (byte == kIac) {
        return DataEvent(byte);
    }
    // 255 was handled above, so this matches exactly the four verbs 251 to 254, which take an
    // option byte next.
    if (byte >= kWill) {
        m_verb = byte;
        m_state = State::Verb;
        return {};
    }
    if (byte == kSb) {
        m_state = State::SbOption;
        return {};
    }
    return CommandEvent(CommandName(byte));
}

TelnetDecoder::Event TelnetDecoder::InSubnegotiation(unsigned char byte) {
    if (m_state == State::Sb) {
        if (byte == kIac) {
            m_state = State::SbIac;
        } else {
            AddParameter(byte);
        }
        return {};
    }
    // After an IAC inside the sub-negotiation.
    if (byte == kIac) {
        // A doubled IAC stands for one parameter byte of 255 and does not end the sub-negotiation.
        AddParameter(byte);
        m_state = State::Sb;
        return {};
    }
    if (byte == kSe) {
        return EndSubnegotiation();
    }
    // Any other command inside a sub-negotiation ends it (the closing IAC SE
    // is missing); the byte is then taken as the command after that IAC, and
    // a two-byte command is recorded together with the sub-negotiation.
    Event ended = EndSubnegotiation();
    // The order matters: EndSubnegotiation() resets the state to Data, and AfterIac() may then set
    // a new one. IAC SB NAWS 0 IAC NOP gives "SB NAWS 0; NOP" as one event. With IAC DO SGA at the
    // end, the DO byte returns "SB NAWS 0" and the SGA byte then returns "DO SGA".
    Event next = AfterIac(byte);
    if (next.kind == Event::Kind::Command) {
        ended.name += "; " + next.name;
    }
    return ended;
}

TelnetDecoder::Event TelnetDecoder::EndSubnegotiation() {
    m_state = State::Data;
    // Counting goes on past the limit, so 33 parameters show as the first 32 and " ...".
    if (m_parameters > kMaxKeptParameters) {
        m_subnegotiation += " ...";
    }
    // The moved-from text is not read again, since the next sub-negotiation assigns a new one in
    // the SbOption state.
    return CommandEvent(std::move(m_subnegotiation));
}

void TelnetDecoder::AddParameter(unsigned char byte) {
    if (++m_parameters <= kMaxKeptParameters) {
        m_subnegotiation += " " + std::to_string(byte);
    }
}

}  // namespace routersim

}  // namespace kestrel
