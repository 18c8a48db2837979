// Our CP932 table against the system's own code page 932 (Wine's tables
// here, which follow Windows): every byte pair and every character of the
// Basic Multilingual Plane converts as the system converts it, except the
// JIS forms that we take in addition and the user-defined area, which we
// refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "CTextCodec.h"
#include "WideText.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrel {

namespace {

constexpr UINT kCp932 = 932;

bool IsPrivateUse(wchar_t c) {
    return c >= 0xE000 && c <= 0xF8FF;
}

TEST(SystemCodePageTest, EveryBytePairDecodesAsTheSystemDecodesIt) {
    int compared = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; lead = lead == 0x9F ? 0xE0 : lead + 1) {
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t wide[2] = {};
            const int count = ::MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, pair, 2, wide, 2);
            std::string ours;
            const bool converted = CTextCodec::AnsiToUtf8(std::string_view(pair, 2), ours);
            if (count == 1 && !IsPrivateUse(wide[0])) {
                EXPECT_TRUE(converted) << std::hex << lead << ' ' << trail;
                EXPECT_EQ(ours, Utf8FromWide(std::wstring_view(wide, 1)))
                    << std::hex << lead << ' ' << trail;
                ++compared;
            } else {
                EXPECT_FALSE(converted) << std::hex << lead << ' ' << trail;
            }
        }
    }
    EXPECT_GT(compared, 7700);
}

TEST(SystemCodePageTest, EveryCharacterEncodesAsTheSystemEncodesIt) {
    const std::u16string extra = u"\u301C\u2212\u2016\u00A2\u00A3\u00AC\u2014";
    int compared = 0;
    for (unsigned c = 0x80; c <= 0xFFFF; ++c) {
        const auto wide = static_cast<wchar_t>(c);
        if ((c >= 0xD800 && c <= 0xDFFF) || IsPrivateUse(wide)) {
            continue;
        }
        char bytes[4];
        BOOL usedDefault = FALSE;
        const int count = ::WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes,
                                                sizeof bytes, nullptr, &usedDefault);
        std::string ours;
        const bool converted =
            CTextCodec::Utf8ToAnsi(Utf8FromWide(std::wstring_view(&wide, 1)), ours);
        if (extra.find(static_cast<char16_t>(c)) != std::u16string::npos) {
            EXPECT_TRUE(converted) << std::hex << c;
            continue;
        }
        // Windows gives its undefined single bytes (0x80, 0xA0, 0xFD to
        // 0xFF) to U+0080, U+00A0 and the like: those are not text.
        const auto first = static_cast<unsigned char>(bytes[0]);
        const bool undefinedByte = count == 1 && first >= 0x80 && !(first >= 0xA1 && first <= 0xDF);
        const bool system = count > 0 && !usedDefault && !undefinedByte;
        EXPECT_EQ(converted, system) << std::hex << c;
        if (converted && system) {
            EXPECT_EQ(ours, std::string(bytes, static_cast<std::size_t>(count))) << std::hex << c;
            ++compared;
        }
    }
    EXPECT_GT(compared, 7000);
}

}  // namespace

}  // namespace kestrel
