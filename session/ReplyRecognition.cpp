#include "ReplyRecognition.h"

#include "CLineStarts.h"
#include "ConsoleScan.h"

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string_view>

namespace kestrel {

namespace {

using console_scan::EchoAtLineStart;
using console_scan::IsLineEnd;
using console_scan::LastPromptOfLine;
using console_scan::OnlySpacesUntil;
using console_scan::StartsLine;
using console_scan::TypedText;

// The EUC-JP markers are made from Shift_JIS copies at run time, so the
// Japanese texts exist in one encoding in the source. Writable, for the
// conversion in place.
char EucJpErrorMarker[] = "\x83\x47\x83\x89\x81\x5B\x3A";  // "エラー:"
char EucJpPasswordMarker[] = "Password:";
char EucJpMoreMarker[] = "---\x82\xC2\x82\xC3\x82\xAD---";  // "---つづく---"

char* const EucJpMarkers[] = {EucJpErrorMarker, EucJpPasswordMarker, EucJpMoreMarker};

bool Contains(const char* text, const char* marker) {
    return std::strstr(text, marker) != nullptr;
}

// "Password:" is a request only where the console waits: at the end of
// the output, with nothing after it but spaces and control sequences. The
// same text inside a banner or a welcome line is just text.
bool AsksAtEnd(const char* text, const char* marker) {
    const std::string_view view(text);
    const std::size_t at = view.rfind(marker);
    return at != std::string_view::npos &&
           OnlySpacesUntil(text + at + std::strlen(marker), text + view.size());
}

// The table's search. A classification (`asReply`) takes "Password:" only
// where the console waits at it; MatchReplyPatterns takes any occurrence.
int FindMarker(int withErrors, const char* text, const ReplyPattern* table, bool asReply = false) {
    for (const ReplyPattern* row = table; row->text != nullptr; ++row) {
        if (withErrors == 0 && row->code == REPLY_ERROR) {
            continue;
        }
        const bool found = asReply && row->code == REPLY_PASSWORD ? AsksAtEnd(text, row->text)
                                                                  : Contains(text, row->text);
        if (found) {
            return row->code;
        }
    }
    return REPLY_NONE;
}

// The reply is complete when the prompt ends it, wherever else the prompt's
// text occurs (a console notice between two prompts, say). A learned prompt
// is the console's whole last line, so then it must also start a line
// (LineStartBefore): inside a line of output it is no prompt. It is compared
// as the terminal shows it, control sequences ignored, and a line that
// holds it twice ("router> router> ") ends with it too.
bool PromptEndsText(const char* text, const char* rest, const char* prompt, bool promptStartsLine) {
    if (prompt == nullptr || *prompt == '\0') {
        return false;
    }
    const std::size_t restLength = std::strlen(rest);
    const std::size_t promptLength = std::strlen(prompt);
    const char* limit = rest + restLength;
    if (promptStartsLine && std::strpbrk(prompt, "\r\n") == nullptr) {
        const char* last = LastPromptOfLine(text + LineStartBefore(text, limit), limit, prompt);
        return last != nullptr && last >= rest;
    }
    if (restLength < promptLength) {
        return false;
    }
    const char* at = limit - promptLength;
    if (std::memcmp(at, prompt, promptLength) != 0) {
        return false;
    }
    return !promptStartsLine || StartsLine(text, at);
}

// Markers and the prompt are looked for only after the command's echo. The
// pager's continuation key is not echoed: looking for it would skip to the
// first space anywhere on the next page.
const char* SkipEcho(const char* text, const char* command, const char* prompt) {
    if (command == nullptr || std::strcmp(command, " ") == 0) {
        return text;
    }
    const char* echo = FindEcho(text, command, prompt);
    return echo == nullptr ? text : echo;
}

}  // namespace

const ReplyPattern ReplyPatternsAscii[] = {
    {REPLY_ERROR, "Error:"},
    {REPLY_PASSWORD, "Password:"},
    {REPLY_MORE, "---more---"},
    {REPLY_NONE, nullptr},
};

const ReplyPattern ReplyPatternsShiftJis[] = {
    {REPLY_ERROR, "\x83\x47\x83\x89\x81\x5B\x3A"},
    {REPLY_PASSWORD, "Password:"},
    {REPLY_MORE, "---\x82\xC2\x82\xC3\x82\xAD---"},
    {REPLY_NONE, nullptr},
};

const ReplyPattern ReplyPatternsEucJp[] = {
    {REPLY_ERROR, EucJpErrorMarker},
    {REPLY_PASSWORD, EucJpPasswordMarker},
    {REPLY_MORE, EucJpMoreMarker},
    {REPLY_NONE, nullptr},
};

// Lead bytes 0x81-0x9F map to the odd rows 0x21-0x5D, 0xE0-0xEF to the odd
// rows 0x5F-0x7D; a trail byte of 0x9F or above moves to the even row after.
const unsigned char SjisLeadTable[256] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 00
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 10
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 20
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 30
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 40
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 50
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 60
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 70
    0x00, 0x21, 0x23, 0x25, 0x27, 0x29, 0x2B, 0x2D,
    0x2F, 0x31, 0x33, 0x35, 0x37, 0x39, 0x3B, 0x3D,  // 80
    0x3F, 0x41, 0x43, 0x45, 0x47, 0x49, 0x4B, 0x4D,
    0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5D,  // 90
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // A0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // B0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // C0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // D0
    0x5F, 0x61, 0x63, 0x65, 0x67, 0x69, 0x6B, 0x6D,
    0x6F, 0x71, 0x73, 0x75, 0x77, 0x79, 0x7B, 0x7D,  // E0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // F0
};

// Trail bytes 0x40-0x7E map to cells 0x21-0x5F and 0x80-0x9E to 0x60-0x7E
// (odd row); 0x9F-0xFC map to cells 0x21-0x7E with bit 7 set (even row).
// 0x7F and 0xFD-0xFF are no trail bytes.
const unsigned char SjisTrailTable[256] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 00
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 10
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 20
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 30
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30,  // 40
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,  // 50
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50,  // 60
    0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x00,  // 70
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,
    0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  // 80
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
    0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0xA1,  // 90
    0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
    0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1,  // A0
    0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9,
    0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1,  // B0
    0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1,  // C0
    0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
    0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1,  // D0
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9,
    0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1,  // E0
    0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0x00, 0x00, 0x00,  // F0
};

char* ShiftJisToEucJp(char* text) {
    auto* bytes = reinterpret_cast<unsigned char*>(text);
    std::size_t i = 0;
    while (bytes[i] != 0) {
        const unsigned char lead = SjisLeadTable[bytes[i]];
        // A lead byte right before the terminating NUL reads the NUL as its
        // trail byte, which the table rejects, so nothing past the text is read.
        const unsigned char trail = lead == 0 ? 0 : SjisTrailTable[bytes[i + 1]];
        if (trail == 0) {
            ++i;
            continue;
        }
        const unsigned char row = lead + ((trail & 0x80) != 0 ? 1 : 0);
        const unsigned char cell = trail & 0x7F;
        bytes[i] = row | 0x80;
        bytes[i + 1] = cell | 0x80;
        i += 2;
    }
    return text;
}

void PrepareEucJpPatterns() {
    // The conversion is not idempotent: a second pass would turn the EUC-JP
    // bytes E9 A1 of the error marker into F2 A3. Sessions are constructed
    // many times per process, so the conversion is guarded here.
    static std::once_flag converted;
    std::call_once(converted, [] {
        for (char* marker : EucJpMarkers) {
            ShiftJisToEucJp(marker);
        }
    });
}

int MatchReplyPatterns(int withErrors, const char* text, const ReplyPattern* table) {
    if (text == nullptr || table == nullptr) {
        return REPLY_NONE;
    }
    if (table == ReplyPatternsEucJp) {
        PrepareEucJpPatterns();
    }
    return FindMarker(withErrors, text, table);
}

const char* FindEcho(const char* text, const char* command, const char* prompt) {
    if (text == nullptr || command == nullptr) {
        return nullptr;
    }
    const std::string_view typed = TypedText(command);
    if (typed.empty()) {
        return nullptr;
    }
    const std::string_view promptText = prompt == nullptr ? std::string_view() : prompt;
    const char* limit = text + std::strlen(text);
    // Every line start: the text's start and the byte after each CR or LF.
    for (const char* line = text; line < limit;) {
        if (const char* after = EchoAtLineStart(line, limit, typed, promptText)) {
            return after;
        }
        while (line < limit && !IsLineEnd(*line)) {
            ++line;
        }
        if (line < limit) {
            ++line;
        }
    }
    return nullptr;
}

namespace {

bool HoldsErrorMarkerIn(std::string_view segment) {
    for (const ReplyPattern* table :
         {ReplyPatternsShiftJis, ReplyPatternsAscii, ReplyPatternsEucJp}) {
        for (const ReplyPattern* row = table; row->text != nullptr; ++row) {
            if (row->code == REPLY_ERROR && segment.find(row->text) != std::string_view::npos) {
                return true;
            }
        }
    }
    return false;
}

// The end of the prompt, once or repeated, at the start of the line
// [line, limit); nullptr when the line does not begin with it.
const char* PromptRunAt(const char* line, const char* limit, std::string_view prompt) {
    const char* end = nullptr;
    for (const char* p = line;;) {
        const char* after = console_scan::MatchIgnoringControls(
            console_scan::SkipControls(p, limit), limit, prompt);
        if (after == nullptr || after == p) {
            return end;
        }
        end = after;
        p = after;
    }
}

// The end of the last prompt before the line at lineStart, looked for line
// by line backwards down to rest; rest when there is none.
const char* PreviousPromptEnd(const char* rest, const char* lineStart, std::string_view prompt) {
    const char* next = lineStart;
    while (next > rest) {
        const char* lineEnd = next - 1;
        const char* line = lineEnd;
        while (line > rest && !IsLineEnd(line[-1])) {
            --line;
        }
        if (const char* end = PromptRunAt(line, lineEnd, prompt)) {
            return end;
        }
        next = line;
    }
    return rest;
}

}  // namespace

bool PromptAnswersCommand(const char* text, int length, int restStart, int lastLineStart,
                          const char* prompt, bool promptStartsLine, bool blankAnswers) {
    if (text == nullptr || prompt == nullptr || *prompt == '\0') {
        return false;
    }
    PrepareEucJpPatterns();
    const std::string_view promptText(prompt);
    const char* rest = text + restStart;
    const char* limit = text + length;
    const char* finalPrompt;
    const char* previousEnd;
    if (promptStartsLine && promptText.find_first_of("\r\n") == std::string_view::npos) {
        int repetitions = 0;
        finalPrompt = LastPromptOfLine(text + lastLineStart, limit, promptText, &repetitions);
        if (finalPrompt == nullptr || finalPrompt < rest) {
            return false;
        }
        if (repetitions > 1) {
            return true;  // the notice's prompt and the answer's, nothing between
        }
        previousEnd = PreviousPromptEnd(rest, text + lastLineStart, promptText);
    } else {
        if (limit - rest < static_cast<std::ptrdiff_t>(promptText.size())) {
            return false;
        }
        finalPrompt = limit - promptText.size();
        const std::string_view before(rest, static_cast<std::size_t>(finalPrompt - rest));
        const std::size_t at = before.rfind(promptText);
        previousEnd = at == std::string_view::npos ? rest : rest + at + promptText.size();
    }
    const std::string_view segment(previousEnd,
                                   static_cast<std::size_t>(finalPrompt - previousEnd));
    return HoldsErrorMarkerIn(segment) ||
           (blankAnswers && console_scan::IsBlank(previousEnd, finalPrompt));
}

int LineStartBefore(const char* text, const char* limit) {
    CLineStarts lines;
    lines.Reset();
    for (const char* p = text; p < limit; ++p) {
        lines.Feed(*p, static_cast<int>(p - text));
    }
    return lines.Last();
}

bool HoldsErrorMarker(const char* text, const char* command, const char* prompt) {
    if (text == nullptr) {
        return false;
    }
    PrepareEucJpPatterns();
    return HoldsErrorMarkerIn(SkipEcho(text, command, prompt));
}

int ClassifyReplyText(int withErrors, const char* text, const char* command, const char* prompt,
                      bool promptStartsLine) {
    if (text == nullptr) {
        return REPLY_NONE;
    }
    PrepareEucJpPatterns();
    const char* rest = SkipEcho(text, command, prompt);
    // A marker of an earlier table wins over any of a later one.
    for (const ReplyPattern* table :
         {ReplyPatternsShiftJis, ReplyPatternsAscii, ReplyPatternsEucJp}) {
        const int code = FindMarker(withErrors, rest, table, true);
        if (code != REPLY_NONE) {
            return code;
        }
    }
    return PromptEndsText(text, rest, prompt, promptStartsLine) ? REPLY_PROMPT : REPLY_NONE;
}

}  // namespace kestrel
