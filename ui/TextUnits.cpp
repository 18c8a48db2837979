#include "TextUnits.h"

namespace kestrel {

std::size_t Utf8UnitLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    std::size_t available = 1;
    // Stops at the first byte that is not a continuation: E3 81 41 announces three bytes but gives
    // 2, leaving 41 as the next unit.
    while (available < length && available < text.size() &&
           (static_cast<unsigned char>(text[available]) & 0xC0) == 0x80) {
        ++available;
    }
    return available;
}

std::size_t AnsiUnitLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    return isLead && text.size() >= 2 ? 2 : 1;
}

}  // namespace kestrel
