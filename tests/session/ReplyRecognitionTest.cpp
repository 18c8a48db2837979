#include "ReplyRecognition.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {

namespace {

// The markers as the console sends them.
const std::string kSjisError = "\x83\x47\x83\x89\x81\x5B\x3A";
const std::string kEucError = "\xA5\xA8\xA5\xE9\xA1\xBC\x3A";
const std::string kSjisMore = "---\x82\xC2\x82\xC3\x82\xAD---";
const std::string kEucMore = "---\xA4\xC4\xA4\xC5\xA4\xAF---";

std::string Hex(const std::string& bytes) {
    std::string out;
    char piece[4];
    for (unsigned char byte : bytes) {
        std::snprintf(piece, sizeof piece, "%02X ", byte);
        out += piece;
    }
    return out;
}

std::string Converted(std::string text) {
    ShiftJisToEucJp(text.data());
    return text;
}

struct ClassifyCase {
    const char* name;
    std::string command;
    std::string prompt;
    std::string reply;
    int withErrors;
    int expected;
};

TEST(ReplyRecognitionTest, ClassifiesRepliesOfTheConsoleDialogue) {
    const std::string greeting = "Welcome to the router console\r\n";
    const std::vector<ClassifyCase> cases = {
        {"greeting and password prompt", "", "> ", greeting + "Password:", 0, REPLY_PASSWORD},
        {"error reply ended by prompt", "kxdummy\r", "> ",
         "kxdummy\r\nError: unknown command\r\n> ", 0, REPLY_PROMPT},
        {"error reply, errors searched", "kxdummy\r", "> ",
         "kxdummy\r\nError: unknown command\r\n> ", 1, REPLY_ERROR},
        {"Shift_JIS error marker", "kxdummy\r", "> ",
         "kxdummy\r\n" + kSjisError + " \x83\x52\x83\x7D\x83\x93\x83\x68\r\n> ", 1, REPLY_ERROR},
        {"EUC-JP error marker", "kxdummy\r", "> ",
         "kxdummy\r\n" + kEucError + " \xA5\xB3\xA5\xDE\xA5\xF3\xA5\xC9\r\n> ", 1, REPLY_ERROR},
        {"error reply without prompt yet", "kxdummy\r", "> ", "kxdummy\r\nError: unknown command",
         0, REPLY_NONE},
        {"pager stops", "show config\r", "> ", "show config\r\nline 1\r\nline 2\r\n---more---", 0,
         REPLY_MORE},
        {"Shift_JIS pager stops", "show config\r", "> ", "show config\r\nline 1\r\n" + kSjisMore, 0,
         REPLY_MORE},
        {"EUC-JP pager stops", "show config\r", "> ", "show config\r\nline 1\r\n" + kEucMore, 0,
         REPLY_MORE},
        {"administrator password prompt", "administrator\r", "> ", "administrator\r\nPassword:", 0,
         REPLY_PASSWORD},
        // Before the prompt is learned, any occurrence that ends the text
        // completes the reply.
        {"default prompt inside a line and at the end", "save\r", "> ",
         "save\r\nsaving a > b\r\n> ", 0, REPLY_PROMPT},
        {"prompt followed by more output", "save\r", "> ", "save\r\n> more text", 0, REPLY_NONE},
        {"empty text", "save\r", "> ", "", 0, REPLY_NONE},
        {"empty text, errors searched", "save\r", "> ", "", 1, REPLY_NONE},
        {"password and pager marker: row order", "", "> ", kSjisMore + "\r\nPassword: ", 0,
         REPLY_PASSWORD},
        // "Password:" asks only where the console waits: at the end.
        {"password prompt with a space and a control sequence", "", "> ",
         greeting + "Password: \x1b[K", 0, REPLY_PASSWORD},
        {"password text in a banner", "", "> ",
         "Note: the default Password: is printed on the label\r\n", 0, REPLY_NONE},
        {"password text in a banner, then the prompt", "", "> ",
         "Note: the default Password: is printed on the label\r\nrouter> ", 0, REPLY_PROMPT},
        {"password text followed by the pager", "", "> ", "Password: " + kSjisMore, 0, REPLY_MORE},
        {"password prompt after the line it was in", "", "> ",
         "Password: is on the label\r\nPassword:", 0, REPLY_PASSWORD},
        {"error and password: Shift_JIS table first", "", "> ", "Error: bad\r\nPassword:", 1,
         REPLY_PASSWORD},
        {"password line not echoed", "s3cret\r", "> ", "\r\nrouter> ", 1, REPLY_PROMPT},
        {"error found before the prompt is back", "kxdummy\r", "> ", "kxdummy\r\nError:", 1,
         REPLY_ERROR},
        {"learned administrator prompt", "console info off\r", "router# ",
         "console info off\r\nrouter# ", 1, REPLY_PROMPT},
        {"old prompt no longer completes", "console info off\r", "router# ",
         "console info off\r\nrouter> ", 0, REPLY_NONE},
        // The pager's space is not echoed, so nothing is skipped after it:
        // an error marker on the next page is seen, and a page with no space
        // before the prompt's own still completes.
        {"continued page keeps its error marker", " ", "> ", "Error: x\r\n> ", 1, REPLY_ERROR},
        {"continued page with no space before the prompt", " ", "router# ",
         "\r\n\x90\xDD\x92\xE8\r\nrouter# ", 0, REPLY_PROMPT},
        // The echo is skipped with whatever line end the console gives it.
        {"echo as built is skipped", "say > \r", "> ", "say > \r\n> ", 0, REPLY_PROMPT},
        {"echo with LF only is skipped", "say Error:\r", "> ", "say Error:\n> ", 1, REPLY_PROMPT},
        {"marker in the echo is skipped", "show Error:\r", "> ", "show Error:\r\nok\r\n> ", 1,
         REPLY_PROMPT},
        {"bytes that form no marker", "save\r", "> ", "\xFF\xFE\x81\x80\x83\x47\x83", 1,
         REPLY_NONE},
    };
    for (const ClassifyCase& c : cases) {
        EXPECT_EQ(
            ClassifyReplyText(c.withErrors, c.reply.c_str(), c.command.c_str(), c.prompt.c_str()),
            c.expected)
            << c.name;
    }
}

// Once the prompt is the console's whole last line, the prompt that ends
// the reply completes it wherever else the prompt occurs, and only when it
// starts a line.
TEST(ReplyRecognitionTest, LearnedPromptEndsTheReplyAtTheStartOfALine) {
    const std::string notice = "\r\n[INFO] LAN port 1 link up\r\n";
    const std::vector<ClassifyCase> cases = {
        {"notice between two prompts", "demo-admin\r", "router# ",
         "\r\nrouter# " + notice + "router# ", 1, REPLY_PROMPT},
        {"notice between two prompts after an echo", "save\r", "router# ",
         "save\r\nrouter# " + notice + "router# ", 1, REPLY_PROMPT},
        {"prompt inside a line of output", "save\r", "router# ", "save\r\nstatus: router# ", 0,
         REPLY_NONE},
        {"prompt redrawn after CR and a control sequence", "save\r", "router# ",
         "save\r\n\r\x1b[Krouter# ", 0, REPLY_PROMPT},
        {"prompt after a lone CR", " ", "router# ", "page two\rrouter# ", 0, REPLY_PROMPT},
        {"prompt at the start of a page", " ", "router# ", "router# ", 0, REPLY_PROMPT},
        {"prompt followed by a notice", "save\r", "router# ", "save\r\nrouter# " + notice, 0,
         REPLY_NONE},
        {"error marker on a notice after the echo still counts", "save\r", "router# ",
         "save\r\nError: flash busy\r\nrouter# ", 1, REPLY_ERROR},
        // Compared as the terminal shows it.
        {"prompt with control sequences inside it", "save\r", "router# ",
         "save\r\n\x1b[1mrouter#\x1b[0m ", 0, REPLY_PROMPT},
        {"prompt after a screen clear", "save\r", "router# ", "save\r\n\x1b[H\x1b[2Jrouter# ", 0,
         REPLY_PROMPT},
        {"prompt twice on its line", "save\r", "router# ", "save\r\nrouter# router# ", 0,
         REPLY_PROMPT},
        {"prompt after other text on its line", "save\r", "router# ", "save\r\nx router# router# ",
         0, REPLY_NONE},
        {"administrator prompt after the user prompt", "s3cret\r", "router# ",
         "\r\n[INFO] link up\r\nrouter> router# ", 0, REPLY_PROMPT},
        {"user prompt after the administrator prompt", "save\r", "router# ",
         "save\r\nrouter# router> ", 0, REPLY_NONE},
        // A pager that erases its marker brings the cursor back with
        // backspaces: the prompt after them starts the line.
        {"prompt after a marker erased with backspaces", " ", "router# ",
         std::string(10, '\b') + std::string(10, ' ') + std::string(10, '\b') + "router# ", 0,
         REPLY_PROMPT},
        {"prompt after too few backspaces", " ", "router# ",
         "page ends." + std::string(9, '\b') + "router# ", 0, REPLY_NONE},
    };
    for (const ClassifyCase& c : cases) {
        EXPECT_EQ(ClassifyReplyText(c.withErrors, c.reply.c_str(), c.command.c_str(),
                                    c.prompt.c_str(), true),
                  c.expected)
            << c.name;
    }
}

// A prompt that ends a reply answers the command only when what stands
// before it is explained; a notice's prompt, printed after the echo before
// the answer, leaves the reply open.
TEST(ReplyRecognitionTest, APromptAnswersTheCommandOnlyAfterNothingUnexplained) {
    struct Case {
        const char* name;
        std::string reply;  // after the echo
        bool blankAnswers;
        bool answers;
    };
    const std::string prompt = "router# ";
    const std::string notice = "[INFO] LAN port 1 link up\r\n";
    const std::vector<Case> cases = {
        {"the prompt alone", prompt, true, true},
        {"a blank line and the prompt", "\r\n" + prompt, true, true},
        {"the error marker", "Error: bad command\r\n" + prompt, true, true},
        {"the Shift_JIS error marker", kSjisError + " x\r\n" + prompt, true, true},
        {"a notice and its prompt", notice + prompt, true, false},
        {"output nobody here knows", "Configuration saved.\r\n" + prompt, true, false},
        {"a notice, then the answer's prompt", notice + prompt + prompt, true, true},
        {"a notice, then the answer's prompt on a line of its own",
         notice + prompt + "\r\n" + prompt, true, true},
        {"a notice, then the error marker", notice + prompt + "Error: x\r\n" + prompt, true, true},
        {"a notice, then output", notice + prompt + "Configuration saved.\r\n" + prompt, true,
         false},
        {"two notices", notice + prompt + notice + prompt, true, false},
        {"the answer, then a notice", prompt + "\r\n" + notice + prompt, true, false},
        {"a pager erasing its marker",
         std::string(10, '\b') + std::string(10, ' ') + std::string(10, '\b') + prompt, true, true},
        // The probe proves the console answers only by its echo or the
        // error marker.
        {"no proof: the prompt alone", "\r\n" + prompt, false, false},
        {"no proof: the error marker", "\r\nError: bad command\r\n" + prompt, false, true},
    };
    for (const Case& c : cases) {
        const std::string text = "save\r\n" + c.reply;
        const int lastLineStart = LineStartBefore(text.c_str(), text.c_str() + text.size());
        EXPECT_EQ(PromptAnswersCommand(text.c_str(), static_cast<int>(text.size()), 6,
                                       lastLineStart, prompt.c_str(), true, c.blankAnswers),
                  c.answers)
            << c.name;
    }
    // Before the prompt is learned it is looked for anywhere.
    const std::string unlearned = "save\r\n" + notice + "router> ";
    EXPECT_FALSE(PromptAnswersCommand(unlearned.c_str(), static_cast<int>(unlearned.size()), 6, 0,
                                      "> ", false, true));
    const std::string twice = "save\r\n" + notice + "router> > ";
    EXPECT_TRUE(PromptAnswersCommand(twice.c_str(), static_cast<int>(twice.size()), 6, 0, "> ",
                                     false, true));
}

// The echo is the command as typed at the start of a line, or after the
// prompt there, followed by a line end; control sequences are ignored.
TEST(ReplyRecognitionTest, FindsTheEchoInTheFormsConsolesSendIt) {
    struct EchoCase {
        const char* name;
        std::string reply;
        std::string rest;  // what follows the echo; "-" for no echo
    };
    const std::string prompt = "router# ";
    const std::vector<EchoCase> cases = {
        {"CR LF", "save\r\nok", "ok"},
        {"LF", "save\nok", "ok"},
        {"CR", "save\rok", "ok"},
        {"CR NUL (the NUL dropped by the decoder)", "save\r", ""},
        {"erase to the end of the line before the line end", "save\x1b[K\r\nok", "ok"},
        {"control sequence inside the text", "sa\x1b[1mve\r\nok", "ok"},
        {"redrawn line: CR, erase, prompt, text", "\r\x1b[Krouter# save\r\nok", "ok"},
        {"on a later line", "notice\r\nsave\r\nok", "ok"},
        {"a notice that ends in the word", "%CONFIG: changed, please save\r\nok", "-"},
        {"a longer word", "saved\r\n", "-"},
        {"no line end yet", "save", "-"},
        {"prompt inside a line before the text", "x router# save\r\n", "-"},
    };
    for (const EchoCase& c : cases) {
        const char* after = FindEcho(c.reply.c_str(), "save\r", prompt.c_str());
        EXPECT_EQ(after == nullptr ? std::string("-") : std::string(after), c.rest) << c.name;
    }
    EXPECT_EQ(FindEcho("\r\nrouter# ", "", prompt.c_str()), nullptr) << "nothing typed";
    EXPECT_EQ(FindEcho(nullptr, "save\r", prompt.c_str()), nullptr);
}

TEST(ReplyRecognitionTest, ErrorMarkersAreFoundOnAPageWhateverItsPagerMarker) {
    EXPECT_TRUE(HoldsErrorMarker("save\r\nError: flash busy\r\n---more---", "save\r", "> "));
    EXPECT_TRUE(HoldsErrorMarker(("save\r\nError: x\r\n" + kSjisMore).c_str(), "save\r", "> "));
    EXPECT_TRUE(HoldsErrorMarker((kEucError + " x\r\n" + kEucMore).c_str(), " ", "> "));
    EXPECT_FALSE(HoldsErrorMarker("show Error:\r\nline\r\n---more---", "show Error:\r", "> "))
        << "the echo is skipped";
    EXPECT_FALSE(HoldsErrorMarker("save\r\nline\r\n---more---", "save\r", "> "));
}

TEST(ReplyRecognitionTest, MissingTextsClassifyAsNothingRecognised) {
    EXPECT_EQ(ClassifyReplyText(1, nullptr, "save\r", "> "), REPLY_NONE);
    EXPECT_EQ(ClassifyReplyText(0, "save\r\n> ", nullptr, "> "), REPLY_PROMPT);
    EXPECT_EQ(ClassifyReplyText(0, "save\r\n> ", "save\r", nullptr), REPLY_NONE);
    EXPECT_EQ(MatchReplyPatterns(1, nullptr, ReplyPatternsAscii), REPLY_NONE);
    EXPECT_EQ(MatchReplyPatterns(1, "Error:", nullptr), REPLY_NONE);
}

TEST(ReplyRecognitionTest, MatchingOneTableFollowsRowOrderAndTheErrorSwitch) {
    struct MatchCase {
        const ReplyPattern* table;
        std::string text;
        int withErrors;
        int expected;
    };
    const std::vector<MatchCase> cases = {
        {ReplyPatternsAscii, "x Error: y", 1, REPLY_ERROR},
        {ReplyPatternsAscii, "x Error: y", 0, REPLY_NONE},
        {ReplyPatternsAscii, "---more--- Error: Password:", 1, REPLY_ERROR},
        {ReplyPatternsAscii, "---more--- Error: Password:", 0, REPLY_PASSWORD},
        {ReplyPatternsAscii, "error: password:", 1, REPLY_NONE},
        {ReplyPatternsAscii, kSjisError, 1, REPLY_NONE},
        {ReplyPatternsShiftJis, kSjisError, 1, REPLY_ERROR},
        {ReplyPatternsShiftJis, kSjisMore, 1, REPLY_MORE},
        {ReplyPatternsShiftJis, kEucError, 1, REPLY_NONE},
        {ReplyPatternsEucJp, kEucError, 1, REPLY_ERROR},
        {ReplyPatternsEucJp, kEucMore + "Password:", 0, REPLY_PASSWORD},
        {ReplyPatternsEucJp, kSjisError, 1, REPLY_NONE},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(MatchReplyPatterns(c.withErrors, c.text.c_str(), c.table), c.expected)
            << Hex(c.text) << "withErrors " << c.withErrors;
    }
}

TEST(ReplyRecognitionTest, ConvertsShiftJisToEucJpInPlace) {
    struct ConversionCase {
        std::string sjis;
        std::string eucJp;
    };
    const std::vector<ConversionCase> cases = {
        {kSjisError, kEucError},
        {kSjisMore, kEucMore},
        {"Password:", "Password:"},
        {"\x81\x40", "\xA1\xA1"},
        {"\x88\x9F", "\xB0\xA1"},
        {"\xEF\xFC", "\xFE\xFE"},
        {"\x9F\x7E", "\xDD\xDF"},
        {"\xE0\x80", "\xDF\xE0"},
        {"\xB1", "\xB1"},          // half-width katakana stays one byte
        {"\x81\x7F", "\x81\x7F"},  // no trail byte
        {"\x81\xFD", "\x81\xFD"},  // no trail byte
        {"\xF0\x40", "\xF0\x40"},  // user-defined area
        {"\x81\x3F", "\x81\x3F"},  // below the trail range
        {"ab\x81", "ab\x81"},      // lead byte just before the NUL
        {"\x81\x7F\x88\x9F", "\x81\x7F\xB0\xA1"},
        {"\xA0\x81\x40\xB1z", "\xA0\xA1\xA1\xB1z"},
        {"", ""},
    };
    for (const ConversionCase& c : cases) {
        std::string text = c.sjis;
        EXPECT_EQ(ShiftJisToEucJp(text.data()), text.data());
        EXPECT_EQ(Hex(text), Hex(c.eucJp)) << "from " << Hex(c.sjis);
    }
}

// The conversion tables, entry by entry, against the arithmetic of the
// JIS X 0208 area: odd rows from the lead byte, the trail byte carrying into
// the even row from 0x9F on.
TEST(ReplyRecognitionTest, ConversionTablesFollowTheJisArithmetic) {
    for (int b = 0; b < 256; ++b) {
        int lead = 0;
        if (b >= 0x81 && b <= 0x9F) {
            lead = (b - 0x71) * 2 + 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            lead = (b - 0xB1) * 2 + 1;
        }
        int trail = 0;
        if (b >= 0x40 && b <= 0x7E) {
            trail = b - 0x1F;
        } else if (b >= 0x80 && b <= 0x9E) {
            trail = b - 0x20;
        } else if (b >= 0x9F && b <= 0xFC) {
            trail = 0x80 + (b - 0x7E);
        }
        EXPECT_EQ(SjisLeadTable[b], lead) << "lead " << b;
        EXPECT_EQ(SjisTrailTable[b], trail) << "trail " << b;
    }
}

// The EUC-JP table is used converted even when nobody prepared it: in a
// process of its own this case is the first use.
TEST(ReplyRecognitionTest, MatchingTheEucJpTableConvertsItFirst) {
    EXPECT_EQ(MatchReplyPatterns(1, ("x " + kEucError).c_str(), ReplyPatternsEucJp), REPLY_ERROR);
    EXPECT_EQ(Hex(ReplyPatternsEucJp[0].text), Hex(kEucError));
}

// Sessions are made many times per process; the markers must still be
// converted exactly once, since a second pass ruins the error marker.
TEST(ReplyRecognitionTest, PreparingTheEucJpTableRepeatedlyConvertsOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) {
                PrepareEucJpPatterns();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    PrepareEucJpPatterns();

    EXPECT_EQ(ReplyPatternsEucJp[0].code, REPLY_ERROR);
    EXPECT_EQ(Hex(ReplyPatternsEucJp[0].text), Hex(kEucError));
    EXPECT_EQ(ReplyPatternsEucJp[1].code, REPLY_PASSWORD);
    EXPECT_STREQ(ReplyPatternsEucJp[1].text, "Password:");
    EXPECT_EQ(ReplyPatternsEucJp[2].code, REPLY_MORE);
    EXPECT_EQ(Hex(ReplyPatternsEucJp[2].text), Hex(kEucMore));
    EXPECT_EQ(ReplyPatternsEucJp[3].code, REPLY_NONE);
    EXPECT_EQ(ReplyPatternsEucJp[3].text, nullptr);
    // The Shift_JIS table keeps its own bytes.
    EXPECT_EQ(Hex(ReplyPatternsShiftJis[0].text), Hex(kSjisError));
    EXPECT_EQ(Hex(ReplyPatternsShiftJis[2].text), Hex(kSjisMore));

    // Why once: converting the converted marker again takes E9 A1 for a
    // Shift_JIS pair and makes F2 A3 of it.
    EXPECT_EQ(Hex(Converted(ReplyPatternsEucJp[0].text)), Hex("\xA5\xA8\xA5\xF2\xA3\xBC\x3A"));
    EXPECT_EQ(
        ClassifyReplyText(1, ("kxdummy\r\n" + kEucError + "\r\n> ").c_str(), "kxdummy\r", "> "),
        REPLY_ERROR);
}

}  // namespace

}  // namespace kestrel
