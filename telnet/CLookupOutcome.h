#pragma once

#include <utility>
#include <vector>

#include "Ipv4Address.h"

namespace kestrel {

// What a host lookup has come to: still running, the addresses it found (in
// the resolver's order; a connect takes the first, a caller that tries one
// after another takes them all), or
// none found, which a connect to the name ends with as its error; of a name
// with no IPv4 address, whether it has IPv6 ones, which no connect here
// takes (a user is told so, not only that nothing answered).
class CLookupOutcome {
public:
    // Still running.
    CLookupOutcome() = default;
    static CLookupOutcome Found(Ipv4Address address);
    // Several addresses, in order; none is the same as NotFound().
    static CLookupOutcome Found(std::vector<Ipv4Address> addresses);
    static CLookupOutcome NotFound();
    static CLookupOutcome OnlyIpv6();

    bool Finished() const { return m_state != State::kRunning; }
    // True, with *address set to the first one, when the lookup found an
    // address.
    bool Address(Ipv4Address* address) const;
    // Every address found, the first one first; empty unless found.
    const std::vector<Ipv4Address>& Addresses() const { return m_addresses; }
    // Not found, as the name has only IPv6 addresses.
    bool OnlyIpv6Found() const { return m_state == State::kOnlyIpv6; }
    // The socket error the outcome stands for: SOCKERR_NONE for an address
    // found, SOCKERR_HOST_NOT_FOUND for none, SOCKERR_WOULD_BLOCK while the
    // lookup runs.
    int Error() const;

private:
    enum class State { kRunning, kFound, kNotFound, kOnlyIpv6 };

    CLookupOutcome(State state, std::vector<Ipv4Address> addresses)
        : m_state(state), m_addresses(std::move(addresses)) {}

    State m_state = State::kRunning;
    std::vector<Ipv4Address> m_addresses;
};

}  // namespace kestrel
