#include "AddressText.h"

#include <cstdint>
#include <cstring>

#include "ClassicAddressText.h"

namespace kestrel {

namespace {

constexpr std::size_t MAX_HOST_NAME = 253;
constexpr std::size_t MAX_LABEL = 63;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-';
}

// Exactly four pieces of one or more decimal digits, each at most 255.
bool ParseDottedQuad(const char* text, Ipv4Address* address) {
    std::uint32_t value = 0;
    int pieces = 0;
    const char* p = text;
    while (true) {
        if (!IsDigit(*p)) {
            return false;
        }
        std::uint32_t piece = 0;
        while (IsDigit(*p)) {
            piece = piece * 10 + static_cast<std::uint32_t>(*p - '0');
            if (piece > 255) {
                return false;
            }
            ++p;
        }
        value = (value << 8) | piece;
        ++pieces;
        if (*p == '\0') {
            break;
        }
        if (*p != '.' || pieces == 4) {
            return false;
        }
        ++p;
    }
    if (pieces != 4) {
        return false;
    }
    address->value = value;
    return true;
}

bool OnlyDigitsAndDots(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsDigit(*p) && *p != '.') {
            return false;
        }
    }
    return true;
}

// Letters, digits and hyphens in dot-separated labels, no label starting or
// ending with a hyphen; one trailing dot (the root) is allowed.
bool LooksLikeHostName(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > MAX_HOST_NAME) {
        return false;
    }
    std::size_t labelLength = 0;
    char previous = '.';
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '.') {
            if (labelLength == 0 || previous == '-') {
                return false;
            }
            labelLength = 0;
        } else {
            if (!IsLabelChar(c) || (labelLength == 0 && c == '-') || ++labelLength > MAX_LABEL) {
                return false;
            }
        }
        previous = c;
    }
    return previous != '-';
}

}  // namespace

AddressForm ClassifyAddressText(const char* text, Ipv4Address* address) {
    if (text == nullptr || *text == '\0') {
        return AddressForm::Invalid;
    }
    if (ParseDottedQuad(text, address)) {
        return AddressForm::DottedQuad;
    }
    if (OnlyDigitsAndDots(text) || ReadsAsClassicAddress(text)) {
        return AddressForm::OtherNumeric;
    }
    return LooksLikeHostName(text) ? AddressForm::HostName : AddressForm::Invalid;
}

// Linux would say "network unreachable" for these, which is not the point.
// Multicast is 224.0.0.0/4; the limited broadcast is 255.255.255.255.
bool IsGroupAddress(Ipv4Address host) {
    return (host.value & 0xF0000000u) == 0xE0000000u || host.value == 0xFFFFFFFFu;
}

}  // namespace kestrel
