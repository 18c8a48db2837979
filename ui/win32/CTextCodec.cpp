// The text codec on Windows: UTF-8 and code page 932 through the system's
// own converters (MultiByteToWideChar and WideCharToMultiByte), one
// character at a time, so that a character without a form in the target is
// replaced and reported exactly as on the other systems.
#include "CTextCodec.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstddef>

#include "TextUnits.h"

namespace {

constexpr UINT kAnsiCodePage = 932;
constexpr std::string_view kAnsiReplacement = "?";
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

// The UTF-16 form of one unit in a code page, empty when it has none.
std::wstring Widen(UINT codePage, std::string_view unit) {
    wchar_t wide[4];
    const int count = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, unit.data(),
                                            static_cast<int>(unit.size()), wide, 4);
    return count > 0 ? std::wstring(wide, static_cast<std::size_t>(count)) : std::wstring();
}

// Code page 932 has no form for the private-use characters that Windows
// gives its undefined single bytes (0x80, 0xA0, 0xFD to 0xFF), nor for C1
// controls: such a byte is no CP932 text.
bool IsCp932Character(const std::wstring& wide) {
    if (wide.size() != 1) {
        return !wide.empty();
    }
    const wchar_t c = wide[0];
    return !(c >= 0x80 && c <= 0x9F) && !(c >= 0xE000 && c <= 0xF8FF);
}

bool UnitToAnsi(std::string_view unit, std::string& ansi) {
    const std::wstring wide = Widen(CP_UTF8, unit);
    if (wide.empty()) {
        return false;
    }
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int count = ::WideCharToMultiByte(kAnsiCodePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                            static_cast<int>(wide.size()), bytes, sizeof bytes,
                                            nullptr, &usedDefault);
    if (count <= 0 || usedDefault) {
        return false;
    }
    ansi.append(bytes, static_cast<std::size_t>(count));
    return true;
}

bool UnitToUtf8(std::string_view unit, std::string& utf8) {
    const std::wstring wide = Widen(kAnsiCodePage, unit);
    if (!IsCp932Character(wide)) {
        return false;
    }
    char bytes[16];
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                            bytes, sizeof bytes, nullptr, nullptr);
    if (count <= 0) {
        return false;
    }
    utf8.append(bytes, static_cast<std::size_t>(count));
    return true;
}

// Converts unit by unit; what cannot be converted is replaced. Returns true
// when nothing was replaced.
bool Convert(std::string_view input, std::string& output,
             std::size_t (*unitLength)(std::string_view),
             bool (*convertUnit)(std::string_view, std::string&), std::string_view replacement) {
    output.clear();
    bool clean = true;
    while (!input.empty()) {
        const std::size_t length = unitLength(input);
        const std::string_view unit = input.substr(0, length);
        const auto byte = static_cast<unsigned char>(unit.front());
        if (byte < 0x80) {
            output.push_back(static_cast<char>(byte));
        } else if (!convertUnit(unit, output)) {
            clean = false;
            output.append(replacement);
        }
        input.remove_prefix(length);
    }
    return clean;
}

}  // namespace

bool CTextCodec::Utf8ToAnsi(std::string_view utf8, std::string& ansi) {
    return Convert(utf8, ansi, Utf8UnitLength, UnitToAnsi, kAnsiReplacement);
}

bool CTextCodec::AnsiToUtf8(std::string_view ansi, std::string& utf8) {
    return Convert(ansi, utf8, AnsiUnitLength, UnitToUtf8, kUtf8Replacement);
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
