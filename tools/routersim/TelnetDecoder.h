#pragma once

#include <cstddef>
#include <string>

namespace kestrel {

namespace routersim {

// Splits the client's byte stream into data and Telnet commands, one byte at
// a time, so a command cut across two reads is still one command.
class TelnetDecoder {
public:
    // What one byte completed.
    struct Event {
        enum class Kind { None, Data, Negotiation, Command };
        Kind kind = Kind::None;
        char data = 0;             // Data: one data byte (IAC IAC gives 255)
        unsigned char verb = 0;    // Negotiation: WILL, WONT, DO or DONT
        unsigned char option = 0;  // Negotiation
        std::string name;          // Negotiation and Command: e.g. "DO SGA", "NOP", "SB NAWS 0 80"
    };

    Event Feed(unsigned char byte);

private:
    enum class State { Data, Iac, Verb, SbOption, Sb, SbIac };

    Event AfterIac(unsigned char byte);
    Event InSubnegotiation(unsigned char byte);
    Event EndSubnegotiation();
    void AddParameter(unsigned char byte);

    // Sub-negotiation parameters kept for the transcript; the rest is dropped.
    static constexpr std::size_t kMaxKeptParameters = 32;

    State m_state = State::Data;
    unsigned char m_verb = 0;
    std::string m_subnegotiation;
    std::size_t m_parameters = 0;
};

// "ECHO", "SGA", "TTYPE", "NAWS", or the number.
std::string OptionName(unsigned char option);

}  // namespace routersim

}  // namespace kestrel
