// Reply classification on arbitrary text up to the reply buffer's size, with
// arbitrary command texts and prompts, learned or not, in each of the
// console's charsets. Checked after every input: the result is one of the
// classes, the error class only when error markers are asked for, and it
// equals the rule of the console's replies worked out independently here
// with the markers' bytes written out (so the EUC-JP markers made at
// start-up are checked too):
// - skip past the first echo of the command (not for the pager's space):
//   the command as typed at a line start, alone or after the prompt, then a
//   line end, all read with the terminal control sequences taken out;
// - then the first marker found of the Shift_JIS, ASCII and EUC-JP tables
//   in that order, row order within a table, where "Password:" counts only
//   when nothing visible but spaces and tabs follows its last occurrence;
// - else complete when the prompt ends the text: a learned prompt (one
//   without line ends) when the line the text ends on, from its start as a
//   terminal's cursor shows it (after CR, LF, or a backspace that brings
//   the cursor home), is the prompt once or repeated, visibly, the earlier
//   ones perhaps in the user form ('>' for the last '#'), the last one
//   exact and after the echo; any other prompt when the text ends with its
//   bytes, after a line end and control sequences only if it was learned.
// Whether the prompt that ends a complete reply answers the command
// (PromptAnswersCommand) is checked against a model written out here too:
// an error marker, or blanks when blanks count, between it and the
// previous prompt line of the answer (or the answer's start), or the prompt
// twice on the last line.
// The incremental classification the session uses (CReplyClassifier, and
// CEchoFinder for the echo) is fed the same text in chunks of 1 to 80
// bytes (every byte while the text is short) and must give, after every
// chunk, what the whole-text rule gives for the text so far: the class with
// and without error markers, whether an error marker was seen, where the
// echo ends and where the last line starts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "CEchoFinder.h"
#include "CReplyClassifier.h"
#include "CRouterSession.h"
#include "ReplyRecognition.h"

namespace kestrel {

namespace {

// What is being classified, printed with a broken invariant.
struct Subject {
    std::string_view text;
    std::string_view command;
    std::string_view prompt;
    bool startsLine = false;
};
Subject g_subject;

void PrintEscaped(const char* name, std::string_view bytes) {
    std::fprintf(stderr, "%s (%zu bytes): ", name, bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        std::fprintf(stderr, byte >= 32 && byte < 127 && byte != '\\' ? "%c" : "\\x%02x", byte);
    }
    std::fprintf(stderr, "\n");
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        PrintEscaped("text", g_subject.text);
        PrintEscaped("command", g_subject.command);
        PrintEscaped("prompt", g_subject.prompt);
        std::fprintf(stderr, "prompt learned: %s\n", g_subject.startsLine ? "yes" : "no");
        std::abort();
    }
}

struct Marker {
    int code;
    std::string_view bytes;
};

// Error, password, continuation, per table, in search order.
constexpr Marker kShiftJis[] = {{REPLY_ERROR, "\x83\x47\x83\x89\x81\x5B\x3A"},
                                {REPLY_PASSWORD, "Password:"},
                                {REPLY_MORE, "---\x82\xC2\x82\xC3\x82\xAD---"}};
constexpr Marker kAscii[] = {
    {REPLY_ERROR, "Error:"}, {REPLY_PASSWORD, "Password:"}, {REPLY_MORE, "---more---"}};
constexpr Marker kEucJp[] = {{REPLY_ERROR, "\xA5\xA8\xA5\xE9\xA1\xBC\x3A"},
                             {REPLY_PASSWORD, "Password:"},
                             {REPLY_MORE, "---\xA4\xC4\xA4\xC5\xA4\xAF---"}};

// The text as the terminal shows it: complete control sequences (ESC [,
// bytes 0x20-0x3F, one final byte 0x40-0x7E) taken out, each byte left
// with its index in the original.
struct Visible {
    std::string bytes;
    std::vector<std::size_t> index;
};

Visible MakeVisible(std::string_view s) {
    Visible v;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x3F) {
                ++j;
            }
            if (j < s.size() && s[j] >= 0x40 && s[j] <= 0x7E) {
                i = j + 1;
                continue;
            }
        }
        v.bytes += s[i];
        v.index.push_back(i);
        ++i;
    }
    return v;
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The index in text just past the first echo of command, or npos.
std::size_t EchoEnd(std::string_view text, std::string_view command, std::string_view prompt) {
    std::string_view typed = command;
    while (!typed.empty() && IsLineEnd(typed.back())) {
        typed.remove_suffix(1);
    }
    if (typed.empty()) {
        return std::string_view::npos;
    }
    const Visible v = MakeVisible(text);
    const std::string t = MakeVisible(typed).bytes;
    std::vector<std::string> forms = {t};
    if (!prompt.empty()) {
        forms.push_back(MakeVisible(prompt).bytes + t);
    }
    for (std::size_t k = 0; k < v.bytes.size(); ++k) {
        if (k > 0 && !IsLineEnd(v.bytes[k - 1])) {
            continue;
        }
        for (const std::string& form : forms) {
            const std::size_t m = k + form.size();
            if (v.bytes.compare(k, form.size(), form) != 0 || m >= v.bytes.size()) {
                continue;
            }
            if (v.bytes[m] == '\n') {
                return v.index[m] + 1;
            }
            if (v.bytes[m] == '\r') {
                const bool crlf = m + 1 < v.bytes.size() && v.bytes[m + 1] == '\n';
                return v.index[crlf ? m + 1 : m] + 1;
            }
        }
    }
    return std::string_view::npos;
}

// Where the last line of text starts as a terminal's cursor shows it:
// printable bytes (0x20 and above but 0x7F) move it right, a backspace left
// but not past the line's start, CR and LF take it to the start; control
// sequences and every other control byte leave it. A sequence is read as a
// terminal reads it: ESC, then after '[' its parameter bytes and its final
// byte; a byte that can be neither ends it unfinished and is read as
// itself. A line starts at the text's start, after CR or LF, and after a
// backspace that leaves the cursor at the start.
std::size_t LastLineStart(std::string_view text) {
    std::size_t column = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            std::size_t j = i + 1;
            if (j < text.size() && text[j] == '[') {
                ++j;
                while (j < text.size() && text[j] >= 0x20 && text[j] <= 0x3F) {
                    ++j;
                }
                if (j < text.size() && text[j] >= 0x40 && text[j] <= 0x7E) {
                    ++j;
                }
            }
            i = j - 1;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            column = 0;
            last = i + 1;
        } else if (c == '\b') {
            column = column == 0 ? 0 : column - 1;
            if (column == 0) {
                last = i + 1;
            }
        } else if (c >= 0x20 && c != 0x7F) {
            ++column;
        }
    }
    return last;
}

// Only spaces and tabs are visible in s.
bool OnlySpaces(std::string_view s) {
    const std::string visible = MakeVisible(s).bytes;
    return visible.find_first_not_of(" \t") == std::string::npos;
}

// "Password:" asks only where the console waits: its last occurrence is
// followed by nothing visible but spaces and tabs.
bool AsksAtEnd(std::string_view rest) {
    const std::size_t at = rest.rfind("Password:");
    return at != std::string_view::npos && OnlySpaces(rest.substr(at + 9));
}

// The prompt's user form: its last '#' as '>'; empty when it has none.
std::string UserForm(std::string_view prompt) {
    const std::size_t hash = prompt.rfind('#');
    if (hash == std::string_view::npos) {
        return {};
    }
    std::string form(prompt);
    form[hash] = '>';
    return form;
}

// The user form as the terminal shows it: what stands before and after the
// '#' each read on its own, so that a '#' among a control sequence's bytes
// stays a '>' of its own.
std::string VisibleUserForm(std::string_view prompt) {
    const std::size_t hash = prompt.rfind('#');
    if (hash == std::string_view::npos) {
        return {};
    }
    return MakeVisible(prompt.substr(0, hash)).bytes + '>' +
           MakeVisible(prompt.substr(hash + 1)).bytes;
}

// The prompts a line shows: its visible text as repetitions of the visible
// prompt, the last of them exact and the earlier ones perhaps the user
// form, nothing after the last. The index in line of the last repetition's
// first visible byte and the number of repetitions; count 0 when the line
// is not that.
struct PromptLine {
    std::size_t lastAt = 0;
    int count = 0;
};

PromptLine ReadPromptLine(std::string_view line, std::string_view prompt) {
    const Visible v = MakeVisible(line);
    const std::string exact = MakeVisible(prompt).bytes;
    const std::string user = VisibleUserForm(prompt);
    PromptLine result;
    if (exact.empty()) {
        return result;
    }
    std::size_t k = 0;
    std::size_t lastStart = 0;
    bool lastExact = false;
    int count = 0;
    while (k < v.bytes.size()) {
        if (v.bytes.compare(k, exact.size(), exact) == 0) {
            lastExact = true;
            lastStart = k;
            k += exact.size();
        } else if (!user.empty() && v.bytes.compare(k, user.size(), user) == 0) {
            lastExact = false;
            lastStart = k;
            k += user.size();
        } else {
            return result;
        }
        ++count;
    }
    if (count == 0 || !lastExact) {
        return result;
    }
    result.lastAt = v.index[lastStart];
    result.count = count;
    return result;
}

// Whether text starts a line at `at`: after the text's start or a CR or LF,
// with nothing visible in between.
bool StartsLineAt(std::string_view text, std::size_t at) {
    const std::size_t lineEnd = text.substr(0, at).find_last_of("\r\n");
    const std::size_t lineStart = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    return MakeVisible(text.substr(lineStart, at - lineStart)).bytes.empty();
}

std::size_t RestStart(std::string_view text, std::string_view command, std::string_view prompt) {
    if (command == " ") {
        return 0;
    }
    const std::size_t echo = EchoEnd(text, command, prompt);
    return echo == std::string_view::npos ? 0 : echo;
}

bool LearnedForm(std::string_view prompt, bool startsLine) {
    return startsLine && prompt.find_first_of("\r\n") == std::string_view::npos;
}

bool PromptEndsText(std::string_view text, std::size_t rest, std::string_view prompt,
                    bool startsLine) {
    if (prompt.empty()) {
        return false;
    }
    if (LearnedForm(prompt, startsLine)) {
        const std::size_t lineStart = LastLineStart(text);
        const PromptLine line = ReadPromptLine(text.substr(lineStart), prompt);
        return line.count > 0 && lineStart + line.lastAt >= rest;
    }
    if (text.size() - rest < prompt.size() || !text.ends_with(prompt)) {
        return false;
    }
    return !startsLine || StartsLineAt(text, text.size() - prompt.size());
}

int Expected(bool withErrors, std::string_view text, std::string_view command,
             std::string_view prompt, bool startsLine) {
    const std::size_t rest = RestStart(text, command, prompt);
    const std::string_view answer = text.substr(rest);
    for (const auto* table : {kShiftJis, kAscii, kEucJp}) {
        for (int row = 0; row < 3; ++row) {
            if (!withErrors && table[row].code == REPLY_ERROR) {
                continue;
            }
            const bool found = table[row].code == REPLY_PASSWORD
                                   ? AsksAtEnd(answer)
                                   : answer.find(table[row].bytes) != std::string_view::npos;
            if (found) {
                return table[row].code;
            }
        }
    }
    return PromptEndsText(text, rest, prompt, startsLine) ? REPLY_PROMPT : REPLY_NONE;
}

bool HoldsAnErrorMarker(std::string_view s) {
    for (const auto* table : {kShiftJis, kAscii, kEucJp}) {
        if (s.find(table[0].bytes) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The end of a run of the exact prompt, once or more, at the start of line;
// npos when the line does not begin with the prompt.
std::size_t PromptRunEnd(std::string_view line, std::string_view prompt) {
    const Visible v = MakeVisible(line);
    const std::string exact = MakeVisible(prompt).bytes;
    if (exact.empty()) {
        return std::string_view::npos;
    }
    std::size_t k = 0;
    while (v.bytes.compare(k, exact.size(), exact) == 0) {
        k += exact.size();
    }
    return k == 0 ? std::string_view::npos : v.index[k - 1] + 1;
}

// Whether the prompt that ends a complete reply answers the command: what
// stands between it and the previous prompt of the answer (or the answer's
// start) holds an error marker, or nothing visible but blanks when blanks
// answer, or the last line shows the prompt twice or more. The previous
// prompt of a learned prompt is the last line before the reply's last line
// that begins with the prompt (lines split at CR and LF, the first one
// starting where the answer does); of any other prompt, its last
// occurrence before the one that ends the text.
bool ExpectedAnswers(std::string_view text, std::size_t rest, std::string_view prompt,
                     bool startsLine, bool blankAnswers) {
    std::size_t finalAt = 0;
    std::size_t previousEnd = rest;
    if (LearnedForm(prompt, startsLine)) {
        const std::size_t lineStart = LastLineStart(text);
        const PromptLine line = ReadPromptLine(text.substr(lineStart), prompt);
        if (line.count == 0 || lineStart + line.lastAt < rest) {
            return false;
        }
        if (line.count > 1) {
            return true;
        }
        finalAt = lineStart + line.lastAt;
        if (lineStart > rest) {
            const std::string_view before = text.substr(rest, lineStart - 1 - rest);
            std::size_t from = 0;
            while (true) {
                const std::size_t lineEnd = before.find_first_of("\r\n", from);
                const std::size_t end = PromptRunEnd(before.substr(from, lineEnd - from), prompt);
                if (end != std::string_view::npos) {
                    previousEnd = rest + from + end;
                }
                if (lineEnd == std::string_view::npos) {
                    break;
                }
                from = lineEnd + 1;
            }
        }
    } else {
        if (prompt.empty() || text.size() - rest < prompt.size()) {
            return false;
        }
        finalAt = text.size() - prompt.size();
        const std::size_t at = text.substr(rest, finalAt - rest).rfind(prompt);
        if (at != std::string_view::npos) {
            previousEnd = rest + at + prompt.size();
        }
    }
    const std::string_view between = text.substr(previousEnd, finalAt - previousEnd);
    if (HoldsAnErrorMarker(between)) {
        return true;
    }
    return blankAnswers &&
           MakeVisible(between).bytes.find_first_not_of(" \t\b\r\n") == std::string::npos;
}

std::string WithoutNul(std::string text) {
    std::erase(text, '\0');
    return text;
}

// One of the console's markers, prompts or terminal controls, so that the
// fuzzer reaches the interesting orders quickly; the dictionary helps as
// well. The prompt and its user form stand among them.
std::string Piece(FuzzedDataProvider& provider, const std::string& prompt) {
    static constexpr std::string_view kPieces[] = {"Error:",
                                                   "Password:",
                                                   "---more---",
                                                   "\x83\x47\x83\x89\x81\x5B\x3A",
                                                   "---\x82\xC2\x82\xC3\x82\xAD---",
                                                   "\xA5\xA8\xA5\xE9\xA1\xBC\x3A",
                                                   "---\xA4\xC4\xA4\xC5\xA4\xAF---",
                                                   "> ",
                                                   "# ",
                                                   "\r\n",
                                                   "kestrel-router> ",
                                                   "save\r",
                                                   "\b\b\b\b\b\b\b\b\b\b",
                                                   "          ",
                                                   "\x1b[K",
                                                   "\x1b[2J\x1b[H",
                                                   "\x1b[",
                                                   "\t"};
    const std::size_t pick =
        provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) + 1);
    if (pick == std::size(kPieces)) {
        return prompt;
    }
    if (pick == std::size(kPieces) + 1) {
        const std::string user = UserForm(prompt);
        return user.empty() ? prompt : user;
    }
    return std::string(kPieces[pick]);
}

// A prompt as consoles show them, or any text.
std::string ChoosePrompt(FuzzedDataProvider& provider) {
    static constexpr std::string_view kPrompts[] = {"> ", "rt> ", "rt# ", "kestrel-router# ",
                                                    "\x1b[1mrt\x1b[0m# "};
    const std::size_t pick = provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kPrompts));
    if (pick < std::size(kPrompts)) {
        return std::string(kPrompts[pick]);
    }
    return WithoutNul(provider.ConsumeRandomLengthString(64));
}

}  // namespace

// Every prefix while the text is this short; beyond, chunk ends only.
constexpr std::size_t kEveryPrefixUpTo = 1024;

void CheckIncremental(std::string text, const std::string& command, const std::string& prompt,
                      bool startsLine, std::uint32_t chunking) {
    CReplyClassifier classifier;
    classifier.Reset(command.c_str(), prompt.c_str(), startsLine);
    CEchoFinder echo;
    echo.Reset(command.c_str(), prompt.c_str());
    const std::size_t size = text.size();
    std::size_t length = 0;
    while (length < size) {
        chunking = chunking * 1103515245u + 12345u;
        const std::size_t step = size <= kEveryPrefixUpTo ? 1 : 1 + (chunking >> 16) % 80;
        length = std::min(length + step, size);
        classifier.Update(text.data(), static_cast<int>(length));
        echo.Update(text.data(), static_cast<int>(length));
        const char saved = text[length];
        text[length] = '\0';
        const char* whole = text.c_str();
        const std::string_view sofar(whole, length);
        g_subject = {sofar, command, prompt, startsLine};
        for (int withErrors : {0, 1}) {
            Check(classifier.Classify(withErrors) == ClassifyReplyText(withErrors, whole,
                                                                       command.c_str(),
                                                                       prompt.c_str(), startsLine),
                  "the incremental class is the whole text's");
        }
        const std::size_t rest = RestStart(sofar, command, prompt);
        Check(classifier.RestStart() == static_cast<int>(rest), "the answer starts after the echo");
        Check(classifier.LastLineStart() == static_cast<int>(LastLineStart(sofar)),
              "the last line starts where the cursor says");
        if (classifier.Classify(0) == REPLY_PROMPT) {
            for (bool blankAnswers : {false, true}) {
                Check(PromptAnswersCommand(whole, static_cast<int>(length), classifier.RestStart(),
                                           classifier.LastLineStart(), prompt.c_str(), startsLine,
                                           blankAnswers) ==
                          ExpectedAnswers(sofar, rest, prompt, startsLine, blankAnswers),
                      "the prompt answers the command as the rule says");
            }
        }
        Check(classifier.HoldsErrorMarker() ==
                  HoldsErrorMarker(whole, command.c_str(), prompt.c_str()),
              "the incremental error marker is the whole text's");
        const char* end = FindEcho(whole, command.c_str(), prompt.c_str());
        Check(echo.Found() == (end != nullptr) && (end == nullptr || echo.End() == end - whole),
              "the incremental echo is the whole text's");
        text[length] = saved;
    }
}

int FuzzInitialize(int*, char***) {
    PrepareEucJpPatterns();
    return 0;
}

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const bool withErrors = provider.ConsumeBool();
    const bool startsLine = provider.ConsumeBool();
    const std::uint32_t chunking = provider.ConsumeIntegral<std::uint8_t>();
    // Commands and passwords hold no control sequences of their own.
    std::string command = WithoutNul(provider.ConsumeRandomLengthString(255));
    std::erase(command, '\x1b');
    const std::string prompt = ChoosePrompt(provider);
    std::string text;
    while (provider.remaining_bytes() > 0 && text.size() < CRouterSession::REPLY_BUFFER_SIZE - 1) {
        if (provider.ConsumeIntegralInRange<int>(0, 3) == 0) {
            text += Piece(provider, prompt);
        } else {
            text += WithoutNul(provider.ConsumeRandomLengthString(256));
        }
    }
    text.resize(std::min<std::size_t>(text.size(), CRouterSession::REPLY_BUFFER_SIZE - 1));

    g_subject = {text, command, prompt, startsLine};
    const int result = ClassifyReplyText(withErrors ? 1 : 0, text.c_str(), command.c_str(),
                                         prompt.c_str(), startsLine);
    Check(result == REPLY_PROMPT || result == REPLY_ERROR || result == REPLY_PASSWORD ||
              result == REPLY_MORE || result == REPLY_NONE,
          "one of the classes");
    Check(withErrors || result != REPLY_ERROR, "no error class when errors are ignored");
    Check(result == Expected(withErrors, text, command, prompt, startsLine),
          "the rule of the replies");
    // Ignoring error markers changes an error into what lies behind it only.
    const int ignoring =
        ClassifyReplyText(0, text.c_str(), command.c_str(), prompt.c_str(), startsLine);
    Check(result == REPLY_ERROR || ignoring == result, "error markers only add the error class");
    CheckIncremental(text, command, prompt, startsLine, chunking);
    return 0;
}

}  // namespace kestrel

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return kestrel::FuzzInitialize(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kestrel::FuzzOneInput(data, size);
}
