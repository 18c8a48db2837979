// The classic IPv4 text forms read as the C library of the other systems
// reads them; Windows has no inet_aton.
#include "ClassicAddressText.h"

namespace kestrel {

namespace {

// One part of classic dotted text; advances text past it.
bool ParsePart(const char*& text, unsigned long long* value) {
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    } else if (text[0] == '0') {
        base = 8;
    }
    const char* start = text;
    unsigned long long result = 0;
    for (;; ++text) {
        const char c = *text;
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0 || digit >= base) {
            break;
        }
        result = result * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (result > 0xFFFFFFFFull) {
            return false;
        }
    }
    *value = result;
    return text != start || base == 8;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Like the GNU C library's inet_aton, text after the address that starts
// with white space is ignored.
bool ReadsAsClassicAddress(const char* text) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    unsigned long long parts[4] = {};
    int count = 0;
    for (;;) {
        if (count == 4 || !ParsePart(text, &parts[count])) {
            return false;
        }
        ++count;
        if (*text == '\0' || IsSpace(*text)) {
            break;
        }
        if (*text != '.') {
            return false;
        }
        ++text;
    }
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xFF) {
            return false;
        }
    }
    return parts[count - 1] <= (0xFFFFFFFFull >> (8 * (count - 1)));
}

}  // namespace kestrel
