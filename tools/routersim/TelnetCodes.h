#pragma once

namespace kestrel {

namespace routersim {

// Telnet command bytes and option numbers the router knows (RFC 854, 855 and
// the option registry).
inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;

inline constexpr unsigned char kOptEcho = 1;
inline constexpr unsigned char kOptSga = 3;
inline constexpr unsigned char kOptTtype = 24;
inline constexpr unsigned char kOptNaws = 31;

}  // namespace routersim

}  // namespace kestrel
