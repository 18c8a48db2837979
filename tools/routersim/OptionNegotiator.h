#pragma once

#include <array>
#include <string>

namespace kestrel {

namespace routersim {

// The router's side of Telnet option negotiation, after the "Q method" of
// RFC 1143: a request for a state already in effect, or the answer to our own
// request, is not answered, so two sides that both follow the rule never
// loop. The router is willing to ECHO and SUPPRESS-GO-AHEAD itself and lets
// the client SUPPRESS-GO-AHEAD; it asks for TERMINAL-TYPE and NAWS, takes
// what the client answers, and refuses everything else.
//
// A naive negotiator instead acknowledges every request it receives (WILL
// with DO, DO with WILL, WONT with DONT, DONT with WONT), every time, as
// broken servers do; it keeps no state.
class OptionNegotiator {
public:
    explicit OptionNegotiator(bool naive = false) : m_naive(naive) {}

    // The opening requests, as a console sends them on connect: WILL ECHO,
    // WILL SGA, DO TTYPE, DO NAWS.
    std::string Offer();
    // One received WILL, WONT, DO or DONT (251..254); returns the answer to
    // send, empty when none is due.
    std::string Receive(unsigned char command, unsigned char option);

private:
    enum class State : unsigned char { No, Yes, WantNo, WantYes };

    // `yes` and `no` are the two verbs of the side: WILL/WONT for the router,
    // DO/DONT for the client.
    static std::string Enable(State& state, bool agreeable, unsigned char yes, unsigned char no,
                              unsigned char option);
    static std::string Disable(State& state, unsigned char no, unsigned char option);

    bool m_naive;
    std::array<State, 256> m_router{};  // options the router performs
    std::array<State, 256> m_client{};  // options the client performs
};

}  // namespace routersim

}  // namespace kestrel
