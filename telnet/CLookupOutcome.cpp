#include "CLookupOutcome.h"

#include <utility>

#include "SocketErrors.h"

namespace kestrel {

CLookupOutcome CLookupOutcome::Found(Ipv4Address address) {
    return CLookupOutcome(State::kFound, {address});
}

CLookupOutcome CLookupOutcome::Found(std::vector<Ipv4Address> addresses) {
    if (addresses.empty()) {
        return NotFound();
    }
    return CLookupOutcome(State::kFound, std::move(addresses));
}

CLookupOutcome CLookupOutcome::NotFound() {
    return CLookupOutcome(State::kNotFound, {});
}

CLookupOutcome CLookupOutcome::OnlyIpv6() {
    return CLookupOutcome(State::kOnlyIpv6, {});
}

bool CLookupOutcome::Address(Ipv4Address* address) const {
    if (m_state != State::kFound) {
        return false;
    }
    *address = m_addresses.front();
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
