// Reply classification on arbitrary text up to the reply buffer's size, with
// arbitrary command texts and prompts, in each of the console's charsets.
// Checked after every input: the result is one of the classes, the error
// class only when error markers are asked for, and it equals the rule of the
// console's replies worked out independently here with the markers' bytes
// written out (so the EUC-JP markers made at start-up are checked too):
// skip past the first echo of the command (not for the pager's space): the
// command as typed at a line start, alone or after the prompt, then a line
// end, all read with the terminal control sequences taken out; then the
// first marker found of the Shift_JIS, ASCII and EUC-JP tables in that
// order, row order within a table, else complete when the prompt ends the
// text.
// The incremental classification the session uses (CReplyClassifier, and
// CEchoFinder for the echo) is fed the same text in chunks of 1 to 80
// bytes (every byte while the text is short) and must give, after every
// chunk, what the whole-text rule gives for the text so far: the class with
// and without error markers, whether an error marker was seen, and where the
// echo ends.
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

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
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

int Expected(bool withErrors, std::string_view text, std::string_view command,
             std::string_view prompt) {
    if (command != " ") {
        const std::size_t echo = EchoEnd(text, command, prompt);
        if (echo != std::string_view::npos) {
            text.remove_prefix(echo);
        }
    }
    for (const auto* table : {kShiftJis, kAscii, kEucJp}) {
        for (int row = 0; row < 3; ++row) {
            if (!withErrors && table[row].code == REPLY_ERROR) {
                continue;
            }
            if (text.find(table[row].bytes) != std::string_view::npos) {
                return table[row].code;
            }
        }
    }
    return !prompt.empty() && text.ends_with(prompt) ? REPLY_PROMPT : REPLY_NONE;
}

std::string WithoutNul(std::string text) {
    std::erase(text, '\0');
    return text;
}

// One of the console's markers or prompts, so that the fuzzer reaches the
// interesting orders quickly; the dictionary helps as well.
std::string Piece(FuzzedDataProvider& provider) {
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
                                                   "save\r"};
    return std::string(
        kPieces[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)]);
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
        for (int withErrors : {0, 1}) {
            Check(classifier.Classify(withErrors) == ClassifyReplyText(withErrors, whole,
                                                                       command.c_str(),
                                                                       prompt.c_str(), startsLine),
                  "the incremental class is the whole text's");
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
    const std::string prompt = WithoutNul(provider.ConsumeRandomLengthString(64));
    std::string text;
    while (provider.remaining_bytes() > 0 && text.size() < CRouterSession::REPLY_BUFFER_SIZE - 1) {
        if (provider.ConsumeIntegralInRange<int>(0, 7) == 0) {
            text += Piece(provider);
        } else {
            text += WithoutNul(provider.ConsumeRandomLengthString(256));
        }
    }
    text.resize(std::min<std::size_t>(text.size(), CRouterSession::REPLY_BUFFER_SIZE - 1));

    const int result =
        ClassifyReplyText(withErrors ? 1 : 0, text.c_str(), command.c_str(), prompt.c_str());
    Check(result == REPLY_PROMPT || result == REPLY_ERROR || result == REPLY_PASSWORD ||
              result == REPLY_MORE || result == REPLY_NONE,
          "one of the classes");
    Check(withErrors || result != REPLY_ERROR, "no error class when errors are ignored");
    Check(result == Expected(withErrors, text, command, prompt), "the rule of the replies");
    // Ignoring error markers changes an error into what lies behind it only.
    const int ignoring = ClassifyReplyText(0, text.c_str(), command.c_str(), prompt.c_str());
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
