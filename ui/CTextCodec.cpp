#include "CTextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

#include "SecureWipe.h"
#include "TextUnits.h"

namespace {

constexpr const char* kAnsiCharset = "CP932";
constexpr const char* kUtf8Charset = "UTF-8";
constexpr std::string_view kAnsiReplacement = "?";
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

// Runs iconv over the whole input; what it cannot convert is skipped unit by
// unit and replaced. Returns true when nothing was replaced.
bool Convert(const char* to, const char* from, std::string_view input, std::string& output,
             std::size_t (*unitLength)(std::string_view), std::string_view replacement) {
    output.clear();
    // Room for the longest result (three UTF-8 bytes for one CP932 byte) at
    // once: a string that grows leaves the text so far behind in the block
    // it gives up, and the text may be a password.
    output.reserve(input.size() * 3);
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        output.assign(input.size() > 0 ? replacement : std::string_view{});
        return input.empty();
    }
    bool clean = true;
    char chunk[256];
    while (!input.empty()) {
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char* out = chunk;
        std::size_t outLeft = sizeof(chunk);
        const std::size_t rc = ::iconv(cd, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        output.append(chunk, sizeof(chunk) - outLeft);
        input.remove_prefix(input.size() - inLeft);
        if (rc != static_cast<std::size_t>(-1) || error == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL: a unit without a form in the target, or cut off.
        clean = false;
        output.append(replacement);
        input.remove_prefix(unitLength(input));
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    SecureWipe(chunk, sizeof chunk);
    return clean;
}

}  // namespace

bool CTextCodec::Utf8ToAnsi(std::string_view utf8, std::string& ansi) {
    return Convert(kAnsiCharset, kUtf8Charset, utf8, ansi, Utf8UnitLength, kAnsiReplacement);
}

bool CTextCodec::AnsiToUtf8(std::string_view ansi, std::string& utf8) {
    return Convert(kUtf8Charset, kAnsiCharset, ansi, utf8, AnsiUnitLength, kUtf8Replacement);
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
