#pragma once

#include <cstdint>

namespace kestrel {

// An IPv4 address as the socket layer's shared code names it: a.b.c.d as
// (a << 24) | (b << 16) | (c << 8) | d, in the host's byte order. Each
// system's socket and host lookup turn it into and out of their own address
// structures, so no shared file needs a system's socket header.
struct Ipv4Address {
    std::uint32_t value = 0;
};

}  // namespace kestrel
