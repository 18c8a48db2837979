// The text codec of every system: UTF-8 and code page 932 through tables
// of our own (Cp932Table.cpp), so that a character converts, or is refused,
// the same way on Linux and on Windows. Besides the code page's own
// characters, the JIS forms that input methods on other systems produce for
// seven of its characters are taken as those characters: WAVE DASH U+301C
// (the code page's FULLWIDTH TILDE), MINUS SIGN U+2212, DOUBLE VERTICAL LINE
// U+2016, CENT SIGN U+00A2, POUND SIGN U+00A3, NOT SIGN U+00AC and EM DASH
// U+2014; the other way a code page byte pair gives its own character. The
// user-defined area (0xF040 to 0xF9FC) is no text.
#include "CTextCodec.h"

#include <cstddef>
#include <cstdint>

#include "Cp932Table.h"
#include "TextUnits.h"

namespace kestrel {

namespace {

constexpr std::string_view kAnsiReplacement = "?";
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr char32_t kNone = 0xFFFFFFFF;

bool IsLeadByte(unsigned byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

int LeadIndex(unsigned lead) {
    return static_cast<int>(lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 0x1F);
}

// The CP932 code of a character (one byte below 0x100), 0 when it has none.
std::uint16_t Cp932Code(char32_t character) {
    if (character < 0x80) {
        return static_cast<std::uint16_t>(character);
    }
    if (character >= 0xFF61 && character <= 0xFF9F) {
        return static_cast<std::uint16_t>(character - 0xFF61 + 0xA1);
    }
    if (character > 0xFFFF) {
        return 0;
    }
    return kCp932DoubleByteCodes[character];
}

// The character of one CP932 unit, kNone when it is none.
char32_t Cp932Character(std::string_view unit) {
    const auto lead = static_cast<unsigned char>(unit[0]);
    if (lead < 0x80) {
        return lead;
    }
    if (lead >= 0xA1 && lead <= 0xDF) {
        return 0xFF61 + (lead - 0xA1);
    }
    if (unit.size() != 2 || !IsLeadByte(lead)) {
        return kNone;
    }
    const auto trail = static_cast<unsigned char>(unit[1]);
    if (trail < kCp932FirstTrail || trail >= kCp932FirstTrail + kCp932TrailCount) {
        return kNone;
    }
    const std::uint16_t character = kCp932DoubleByte[LeadIndex(lead)][trail - kCp932FirstTrail];
    return character != 0 ? character : kNone;
}

// The character of one UTF-8 unit, kNone for bytes that are not UTF-8
// (overlong forms, surrogates, beyond U+10FFFF, cut off).
char32_t Utf8Character(std::string_view unit) {
    const auto lead = static_cast<unsigned char>(unit[0]);
    if (lead < 0x80) {
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    }
    if (length == 0 || unit.size() != length) {
        return kNone;
    }
    for (std::size_t i = 1; i < length; ++i) {
        value = value << 6 | (static_cast<unsigned char>(unit[i]) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return kNone;
    }
    return value;
}

void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

// The output is reserved at once for the longest result: a string that
// grows leaves the text so far behind in the block it gives up, and the
// text may be a password.
bool CTextCodec::Utf8ToAnsi(std::string_view utf8, std::string& ansi) {
    ansi.clear();
    ansi.reserve(utf8.size());
    bool clean = true;
    while (!utf8.empty()) {
        const std::size_t length = Utf8UnitLength(utf8);
        const char32_t character = Utf8Character(utf8.substr(0, length));
        const std::uint16_t code = character == kNone ? 0 : Cp932Code(character);
        if (code == 0 && character != 0) {
            clean = false;
            ansi.append(kAnsiReplacement);
        } else if (code > 0xFF) {
            ansi.push_back(static_cast<char>(code >> 8));
            ansi.push_back(static_cast<char>(code & 0xFF));
        } else {
            ansi.push_back(static_cast<char>(code));
        }
        utf8.remove_prefix(length);
    }
    return clean;
}

bool CTextCodec::AnsiToUtf8(std::string_view ansi, std::string& utf8) {
    utf8.clear();
    utf8.reserve(ansi.size() * 3);
    bool clean = true;
    while (!ansi.empty()) {
        const std::size_t length = AnsiUnitLength(ansi);
        const char32_t character = Cp932Character(ansi.substr(0, length));
        if (character == kNone) {
            clean = false;
            utf8.append(kUtf8Replacement);
        } else {
            AppendUtf8(character, utf8);
        }
        ansi.remove_prefix(length);
    }
    return clean;
}

std::string CTextCodec::ToAnsi(std::string_view utf8) {
    std::string ansi;
    Utf8ToAnsi(utf8, ansi);
    return ansi;
}

std::string CTextCodec::ToUtf8(std::string_view ansi) {
    std::string utf8;
    AnsiToUtf8(ansi, utf8);
    return utf8;
}

}  // namespace kestrel
