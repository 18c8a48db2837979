/*
 * Answers Telnet option verbs from two tables of per-option states, one for what the router
 * performs and one for what the client performs. Offer marks its four requests as pending; Receive
 * then sends WILL and WONT to the client's table, DO and DONT to the router's, and Enable or
 * Disable returns either a three-byte command or nothing. A naive negotiator answers before either
 * table is looked at.
 */
#include "routersim/OptionNegotiator.h"

#include "routersim/TelnetCodes.h"

namespace kestrel {

namespace routersim {
namespace {

std::string Command(unsigned char verb, unsigned char option) {
    // The braces give exactly three bytes, so option 0 stays in the string as a NUL instead of
    // ending it.
    return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

bool RouterAgrees(unsigned char option) {
    return option == kOptEcho || option == kOptSga;
}
// TTYPE and NAWS need no entry: Offer leaves them in WantYes, where Enable ignores `agreeable`.
// After a WONT they are at No, and a later WILL is refused.
bool ClientMayEnable(unsigned char option) {
    return option == kOptSga;
}

// The verb that acknowledges `verb`: DO for WILL, WILL for DO, and so on.
unsigned char Acknowledgement(unsigned char verb) {
    switch (verb) {
        case kWill:
            return kDo;
        case kWont:
            return kDont;
        case kDo:
            return kWill;
        default:
            return kWont;
    }
}

}  // namespace

std::string OptionNegotiator::Offer() {
    m_router[kOptEcho] = State::WantYes;
    m_router[kOptSga] = State::WantYes;
    m_client[kOptTtype] = State::WantYes;
    m_client[kOptNaws] = State::WantYes;
    return Command(kWill, kOptEcho) + Command(kWill, kOptSga) + Command(kDo, kOptTtype) +
           Command(kDo, kOptNaws);
}

std::string OptionNegotiator::Receive(unsigned char command, unsigned char option) {
    // The range test relies on the four verbs having consecutive codes.
    if (m_naive && command >= kWill && command <= kDont) {
        return Command(Acknowledgement(command), option);
    }
    switch (command) {
        case kWill:
            return Enable(m_client[option], ClientMayEnable(option), kDo, kDont, option);
        case kWont:
            return Disable(m_client[option], kDont, option);
        case kDo:
            return Enable(m_router[option], RouterAgrees(option), kWill, kWont, option);
        case kDont:
            return Disable(m_router[option], kWont, option);
        default:
            return {};
    }
}

std::string OptionNegotiator::Enable(State& state, bool agreeable, unsigned char yes,
                                     unsigned char no, unsigned char option) {
    switch (state) {
        case State::No:
            if (agreeable) {
                state = State::Yes;
                return Command(yes, option);
            }
            return Command(no, option);
        case State::WantYes:
            state = State::Yes;  // the answer to our own request
            return {};
        case State::WantNo:
            state = State::No;  // a refusal answered by a request: the RFC settles on "no"
            return {};
        case State::Yes:
            return {};
    }
    return {};
}

std::string OptionNegotiator::Disable(State& state, unsigned char no, unsigned char option) {
    // Only a change is confirmed: with ECHO in effect, a first DONT returns WONT and a second
    // returns nothing.
    if (state == State::Yes) {
        state = State::No;
        return Command(no, option);
    }
    state = State::No;  // already off, or the answer to a pending request
    return {};
}

}  // namespace routersim

}  // namespace kestrel
