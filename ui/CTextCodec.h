#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// Converts between the UTF-8 of the window systems and the tool's own 8-bit
// text, Shift_JIS as code page 932 (CP932), in which every text the dialogs
// keep, count and send is held. Lengths of the tool's texts are counted in
// these bytes: a double-byte character counts as two.
class CTextCodec {
public:
    // UTF-8 to CP932. A character without a CP932 form, or bytes that are
    // not UTF-8, become "?" and make the result false.
    static bool Utf8ToAnsi(std::string_view utf8, std::string& ansi);
    // CP932 to UTF-8. Bytes that are not CP932 become U+FFFD and make the
    // result false.
    static bool AnsiToUtf8(std::string_view ansi, std::string& utf8);

    // The same for texts known to convert (the tool's own texts).
    static std::string ToAnsi(std::string_view utf8);
    static std::string ToUtf8(std::string_view ansi);
};

}  // namespace kestrel
