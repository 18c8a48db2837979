#include "ConsoleScan.h"

namespace kestrel {

namespace console_scan {

namespace {

void NoteEnd(Reach* reach) {
    if (reach != nullptr) {
        reach->end = true;
    }
}

}  // namespace

const char* SkipOneControl(const char* p, const char* limit, Reach* reach) {
    if (p >= limit || p[0] != '\x1b') {
        return p;
    }
    if (p + 1 == limit) {
        NoteEnd(reach);
        return p;
    }
    if (p[1] != '[') {
        return p;
    }
    const char* q = p + 2;
    while (q < limit && *q >= 0x20 && *q <= 0x3F) {
        ++q;
    }
    if (q == limit) {
        NoteEnd(reach);
        return p;
    }
    // For "\x1b[2K" the loop passes '2' and stops at 'K', so the result is p + 4. With any other
    // stopping byte the ESC counts as ordinary text.
    return *q >= 0x40 && *q <= 0x7E ? q + 1 : p;
}

const char* SkipControls(const char* p, const char* limit, Reach* reach) {
    for (const char* next = SkipOneControl(p, limit, reach); next != p;
         next = SkipOneControl(p, limit, reach)) {
        p = next;
    }
    return p;
}

const char* MatchIgnoringControls(const char* p, const char* limit, std::string_view word,
                                  Reach* reach) {
    const char* w = word.data();
    const char* wordEnd = w + word.size();
    // A word that is empty or holds only control sequences matches at once, with p unmoved.
    while ((w = SkipControls(w, wordEnd)) < wordEnd) {
        p = SkipControls(p, limit, reach);
        if (p == limit) {
            NoteEnd(reach);
            return nullptr;
        }
        if (*p != *w) {
            return nullptr;
        }
        ++p;
        ++w;
    }
    return p;
}

const char* MatchLineEnd(const char* p, const char* limit, Reach* reach) {
    p = SkipControls(p, limit, reach);
    if (p == limit) {
        NoteEnd(reach);
        return nullptr;
    }
    if (*p == '\n') {
        return p + 1;
    }
    if (*p != '\r') {
        return nullptr;
    }
    ++p;
    const char* next = SkipControls(p, limit, reach);
    if (next == limit) {
        NoteEnd(reach);  // an LF may still come
        return p;
    }
    // A lone CR returns p, not next, leaving the control sequences after it to the following line.
    return *next == '\n' ? next + 1 : p;
}

const char* EchoAtLineStart(const char* p, const char* limit, std::string_view typed,
                            std::string_view prompt, Reach* reach) {
    const char* start = SkipControls(p, limit, reach);
    // The line end is required, so typed "save" does not match "saved". With prompt "# ", the text
    // "# save\r\n" fails here at '#' and matches below.
    if (const char* end = MatchIgnoringControls(start, limit, typed, reach)) {
        if (const char* after = MatchLineEnd(end, limit, reach)) {
            return after;
        }
    }
    if (prompt.empty()) {
        return nullptr;
    }
    const char* afterPrompt = MatchIgnoringControls(start, limit, prompt, reach);
    if (afterPrompt == nullptr) {
        return nullptr;
    }
    const char* end = MatchIgnoringControls(afterPrompt, limit, typed, reach);
    return end == nullptr ? nullptr : MatchLineEnd(end, limit, reach);
}

bool StartsLineFrom(const char* lineStart, const char* p) {
    while (lineStart < p) {
        // The limit is p, so a sequence that would run past p counts as incomplete and gives
        // false.
        const char* next = SkipOneControl(lineStart, p);
        if (next == lineStart) {
            return false;
        }
        lineStart = next;
    }
    return true;
}

bool StartsLine(const char* text, const char* p) {
    const char* lineStart = p;
    while (lineStart > text && !IsLineEnd(lineStart[-1])) {
        --lineStart;
    }
    return StartsLineFrom(lineStart, p);
}

// The view points into command, which must outlive it. Null gives an empty view, which
// EchoAtLineStart would match against a blank line.
std::string_view TypedText(const char* command) {
    std::string_view typed = command == nullptr ? std::string_view() : command;
    while (!typed.empty() && IsLineEnd(typed.back())) {
        typed.remove_suffix(1);
    }
    return typed;
}

bool IsBlank(const char* p, const char* limit) {
    while ((p = SkipControls(p, limit)) < limit) {
        if (*p != ' ' && *p != '\t' && *p != '\b' && !IsLineEnd(*p)) {
            return false;
        }
        ++p;
    }
    return true;
}

bool OnlySpacesUntil(const char* p, const char* limit) {
    while ((p = SkipControls(p, limit)) < limit) {
        if (*p != ' ' && *p != '\t') {
            return false;
        }
        ++p;
    }
    return true;
}

bool EndsWithLineEnd(const char* text, const char* limit) {
    const char* p = limit;
    while (p > text && !IsLineEnd(p[-1])) {
        --p;
    }
    return p > text && SkipControls(p, limit) == limit;
}

namespace {

// The prompt as the user prompt it was made from: the administrator
// prompt's last '#' may stand as the '>' it replaced. The console prints
// the prompt of the state it is in, so a line may show the user prompt
// (with a notice) before the administrator prompt that answers.
const char* MatchUserForm(const char* p, const char* limit, std::string_view prompt) {
    const std::size_t hash = prompt.rfind('#');
    if (hash == std::string_view::npos) {
        return nullptr;
    }
    const char* head = MatchIgnoringControls(p, limit, prompt.substr(0, hash));
    if (head == nullptr) {
        return nullptr;
    }
    head = SkipControls(head, limit);
    if (head == limit || *head != '>') {
        return nullptr;
    }
    return MatchIgnoringControls(head + 1, limit, prompt.substr(hash + 1));
}

}  // namespace

const char* LastPromptOfLine(const char* lineStart, const char* limit, std::string_view prompt,
                             int* count) {
    if (prompt.empty()) {
        return nullptr;
    }
    const char* last = nullptr;
    bool lastExact = false;
    int repetitions = 0;
    const char* p = lineStart;
    while (true) {
        const char* start = SkipControls(p, limit);
        const char* after = MatchIgnoringControls(start, limit, prompt);
        const bool exact = after != nullptr;
        if (!exact) {
            after = MatchUserForm(start, limit, prompt);
        }
        if (after == nullptr || after == start) {
            break;  // no repetition, or a prompt with nothing visible
        }
        last = start;
        lastExact = exact;
        ++repetitions;
        p = after;
    }
    if (last == nullptr || !lastExact || SkipControls(p, limit) != limit) {
        return nullptr;
    }
    if (count != nullptr) {
        *count = repetitions;
    }
    return last;
}

std::string VisibleText(const char* p, const char* limit) {
    std::string visible;
    while ((p = SkipControls(p, limit)) < limit) {
        visible += *p++;
    }
    return visible;
}

}  // namespace console_scan

}  // namespace kestrel
