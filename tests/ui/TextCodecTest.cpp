#include <gtest/gtest.h>

#include <string>

#include "CTextCodec.h"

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

TEST(AnsiToUtf8Test, ConvertsAndMarksBytesThatAreNotCp932) {
    std::string utf8;
    EXPECT_TRUE(CTextCodec::AnsiToUtf8("\x83\x65\x83\x58\x83\x67", utf8));
    EXPECT_EQ(utf8, "テスト");
    EXPECT_FALSE(CTextCodec::AnsiToUtf8("ok\x83", utf8));
    EXPECT_EQ(utf8, "ok\xEF\xBF\xBD");
}

}  // namespace
