#include <gtest/gtest.h>

#include <string>

#include "CTextCodec.h"

namespace kestrel {

namespace {

struct ToAnsiCase {
    const char* name;
    std::string utf8;
    std::string ansi;
    bool clean;
};

void PrintTo(const ToAnsiCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf8ToAnsiTest : public ::testing::TestWithParam<ToAnsiCase> {};

TEST_P(Utf8ToAnsiTest, ConvertsOrReplacesWhatHasNoForm) {
    std::string ansi = "left over";
    EXPECT_EQ(CTextCodec::Utf8ToAnsi(GetParam().utf8, ansi), GetParam().clean);
    EXPECT_EQ(ansi, GetParam().ansi);
}

std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8ToAnsiTest,
    ::testing::Values(ToAnsiCase{"Empty", "", "", true},
                      ToAnsiCase{"Ascii", "1.2.3.4", "1.2.3.4", true},
                      ToAnsiCase{"Kana", "テスト", "\x83\x65\x83\x58\x83\x67", true},
                      ToAnsiCase{"HalfWidthKana", "ｱ", "\xB1", true},
                      ToAnsiCase{"Emoji", "a\xF0\x9F\x98\x80z", "a?z", false},
                      ToAnsiCase{"TwoEmoji", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81", "??", false},
                      ToAnsiCase{"NotUtf8", "a\xFFz", "a?z", false},
                      ToAnsiCase{"CutOffAtEnd", "a\xE3\x81", "a?", false},
                      // Longer than one conversion chunk, so the output is gathered in parts.
                      ToAnsiCase{"Long", Repeat("あ", 300), Repeat("\x82\xA0", 300), true}),
    [](const auto& p) { return std::string(p.param.name); });

// Passwords as the input methods of Windows, macOS and Linux type them, and
// the bytes the router is sent: the same on every system. The JIS forms of
// seven characters that other systems' input methods give are the code
// page's characters.
INSTANTIATE_TEST_SUITE_P(
    Passwords, Utf8ToAnsiTest,
    ::testing::Values(ToAnsiCase{"WaveDash", "a\u301Cb",
                                 "a\x81\x60"
                                 "b",
                                 true},
                      ToAnsiCase{"FullwidthTilde", "a\uFF5Eb",
                                 "a\x81\x60"
                                 "b",
                                 true},
                      ToAnsiCase{"MinusSign",
                                 "\u2212"
                                 "1",
                                 "\x81\x7C"
                                 "1",
                                 true},
                      ToAnsiCase{"FullwidthHyphenMinus",
                                 "\uFF0D"
                                 "1",
                                 "\x81\x7C"
                                 "1",
                                 true},
                      ToAnsiCase{"DoubleVerticalLine", "\u2016", "\x81\x61", true},
                      ToAnsiCase{"ParallelTo", "\u2225", "\x81\x61", true},
                      ToAnsiCase{"CentAndPound", "\u00A2\u00A3", "\x81\x91\x81\x92", true},
                      ToAnsiCase{"FullwidthCentAndPound", "\uFFE0\uFFE1", "\x81\x91\x81\x92", true},
                      ToAnsiCase{"NotSign", "\u00AC", "\x81\xCA", true},
                      ToAnsiCase{"EmDash", "\u2014", "\x81\x5C", true},
                      ToAnsiCase{"HorizontalBar", "\u2015", "\x81\x5C", true},
                      ToAnsiCase{"YenSignHasNoForm", "\u00A5", "?", false},
                      // NEC's row 13 and the IBM extensions, where Windows writes a
                      // character that has two or three codes.
                      ToAnsiCase{"CircledDigitOne", "\u2460", "\x87\x40", true},
                      ToAnsiCase{"RomanNumeralOne", "\u2160", "\x87\x54", true},
                      ToAnsiCase{"SmallRomanNumeralOne", "\u2170", "\xFA\x40", true},
                      ToAnsiCase{"IbmKanji", "\u7E8A", "\xFA\x5C", true},
                      ToAnsiCase{"ApproximatelyEqual", "\u2252", "\x81\xE0", true},
                      ToAnsiCase{"UserDefinedAreaHasNoForm", "\uE000", "?", false},
                      ToAnsiCase{"Mixed", "pw\u301C\u7BA1\u7406\u2212",
                                 "pw\x81\x60\x8A\xC7\x97\x9D\x81\x7C", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AnsiToUtf8Test, ConvertsAndMarksBytesThatAreNotCp932) {
    std::string utf8;
    EXPECT_TRUE(CTextCodec::AnsiToUtf8("\x83\x65\x83\x58\x83\x67", utf8));
    EXPECT_EQ(utf8, "テスト");
    EXPECT_FALSE(CTextCodec::AnsiToUtf8("ok\x83", utf8));
    EXPECT_EQ(utf8, "ok\xEF\xBF\xBD");
    // A pair gives the code page's own character; the user-defined area
    // and the undefined single bytes are no text.
    EXPECT_TRUE(CTextCodec::AnsiToUtf8("\x81\x60\x81\x7C\xB1", utf8));
    EXPECT_EQ(utf8, "\uFF5E\uFF0D\uFF71");
    EXPECT_FALSE(CTextCodec::AnsiToUtf8("\xF0\x40", utf8));
    EXPECT_EQ(utf8, "\xEF\xBF\xBD");
    EXPECT_FALSE(CTextCodec::AnsiToUtf8("\x80\xA0\xFD", utf8));
    EXPECT_EQ(utf8, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace

}  // namespace kestrel
