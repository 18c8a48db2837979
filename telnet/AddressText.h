#pragma once

#include "Ipv4Address.h"

namespace kestrel {

// What the text given as a router's address is. Only two forms are
// connected to: four decimal numbers 0-255 joined by dots (leading zeros
// still decimal, so "192.168.000.010" is 192.168.0.10), and a syntactic host
// name, which is looked up. Every other numeric form the C library would take
// ("127.1" for 127.0.0.1, octal "010", hexadecimal "0x7f", one 32-bit
// number, trailing junk after an address) names a different address than the
// one the user sees, so it is refused, as is any text with white space or
// control characters.
enum class AddressForm {
    DottedQuad,    // the address is set
    HostName,      // letters, digits and hyphens in dot-separated labels
    OtherNumeric,  // digits and dots, or text the C library reads as an address
    Invalid,       // anything else
};

AddressForm ClassifyAddressText(const char* text, Ipv4Address* address);

// Multicast and the limited broadcast address cannot be the far end of a TCP
// connection.
bool IsGroupAddress(Ipv4Address host);

}  // namespace kestrel
