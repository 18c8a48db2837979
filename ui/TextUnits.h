#pragma once

#include <cstddef>
#include <string_view>

namespace kestrel {

// The units a text conversion steps over when a character has no form in
// the target: the codecs of every system replace one unit at a time.

// One UTF-8 character at the front of `text` (bounded by what is left), or
// one byte when the lead byte says nothing. `text` is not empty.
std::size_t Utf8UnitLength(std::string_view text);
// One CP932 byte, or a lead byte with its trail when both are there.
std::size_t AnsiUnitLength(std::string_view text);

}  // namespace kestrel
