#pragma once

// The IPv4 address type of <netinet/in.h>, for Windows, which has no such
// header: the socket layer's shared address rules and interfaces name it.
// A file that includes this must not include <winsock2.h>, which declares
// an in_addr of its own; the Winsock calls live in files that do not.

#ifdef _WINSOCK2API_
#error "netinet/in.h and winsock2.h cannot be included together"
#endif

#include <cstdint>

using in_addr_t = std::uint32_t;

struct in_addr {
    in_addr_t s_addr;  // network byte order
};

constexpr in_addr_t INADDR_ANY = 0x00000000u;
constexpr in_addr_t INADDR_BROADCAST = 0xFFFFFFFFu;

constexpr bool IN_MULTICAST(std::uint32_t hostOrder) {
    return (hostOrder & 0xF0000000u) == 0xE0000000u;
}

// Windows runs little-endian only.
constexpr std::uint32_t htonl(std::uint32_t value) {
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) |
           (value >> 24);
}
constexpr std::uint32_t ntohl(std::uint32_t value) {
    return htonl(value);
}
constexpr std::uint16_t htons(std::uint16_t value) {
    return static_cast<std::uint16_t>((value << 8) | (value >> 8));
}
constexpr std::uint16_t ntohs(std::uint16_t value) {
    return htons(value);
}
