#include "CLookupOutcome.h"

#include "SocketErrors.h"

namespace kestrel {

CLookupOutcome CLookupOutcome::Found(Ipv4Address address) {
    return CLookupOutcome(State::kFound, address);
}

CLookupOutcome CLookupOutcome::NotFound() {
    return CLookupOutcome(State::kNotFound, Ipv4Address{});
}

CLookupOutcome CLookupOutcome::OnlyIpv6() {
    return CLookupOutcome(State::kOnlyIpv6, Ipv4Address{});
}

bool CLookupOutcome::Address(Ipv4Address* address) const {
    if (m_state != State::kFound) {
        return false;
    }
    *address = m_address;
    return true;
}

int CLookupOutcome::Error() const {
    switch (m_state) {
        case State::kFound:
            return SOCKERR_NONE;
        case State::kNotFound:
        case State::kOnlyIpv6:
            return SOCKERR_HOST_NOT_FOUND;
        default:
            return SOCKERR_WOULD_BLOCK;
    }
}

}  // namespace kestrel
