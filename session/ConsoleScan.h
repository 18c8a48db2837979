#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// Reading console text as a terminal shows it: line starts, line ends and
// terminal control sequences (ESC [, parameter and intermediate bytes, one
// final byte), which consoles with line editing send around echoes and
// prompts and which put no text on the line. Every function looks at the
// bytes from p up to limit only. Where one would need a byte at limit to
// decide (the text may still grow there), it sets *reach, when given.
namespace console_scan {

struct Reach {
    bool end = false;  // a decision needed a byte not yet in the text
};

inline bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The byte after one control sequence at p, or p when there is none.
const char* SkipOneControl(const char* p, const char* limit, Reach* reach = nullptr);
// The byte after every control sequence that follows at p.
const char* SkipControls(const char* p, const char* limit, Reach* reach = nullptr);
// Matches word at p with control sequences ignored in the text and in the
// word: the byte after the match, or nullptr.
const char* MatchIgnoringControls(const char* p, const char* limit, std::string_view word,
                                  Reach* reach = nullptr);
// A line end at p, after any control sequences: CR, LF or CR LF (the NUL of
// CR NUL never reaches the text). The byte after it, or nullptr.
const char* MatchLineEnd(const char* p, const char* limit, Reach* reach = nullptr);
// The echo of typed at the line start p, alone or after the prompt, with its
// line end: the byte after it, or nullptr.
const char* EchoAtLineStart(const char* p, const char* limit, std::string_view typed,
                            std::string_view prompt, Reach* reach = nullptr);
// True when p starts a line of text: it is text itself, or follows a CR or
// LF, with nothing but control sequences in between.
bool StartsLine(const char* text, const char* p);
// The same, given the line's start (the text's start or the byte after its
// last CR or LF before p).
bool StartsLineFrom(const char* lineStart, const char* p);
// The command as typed, without its line ending.
std::string_view TypedText(const char* command);

// True when p to limit holds nothing a reader would call output: spaces,
// tabs, line ends, backspaces and complete control sequences (a blank line,
// a pager erasing its marker).
bool IsBlank(const char* p, const char* limit);
// True when nothing but spaces, tabs and complete control sequences follow
// p up to limit: the console waits right there.
bool OnlySpacesUntil(const char* p, const char* limit);
// True when the text's last line end is followed by nothing but complete
// control sequences: the console has ended a line and not begun another.
bool EndsWithLineEnd(const char* text, const char* limit);
// The line from lineStart to limit as one or more repetitions of prompt,
// control sequences ignored, and nothing after the last one: the start of
// the last repetition (after the control sequences before it), or nullptr.
// Before the last repetition, the prompt may also stand in the user form
// an administrator prompt was made from ('>' for its last '#'): the console
// prints the prompt of the state it is in, and a notice printed before the
// password was checked shows the user prompt. *count, when given, gets the
// number of repetitions.
const char* LastPromptOfLine(const char* lineStart, const char* limit, std::string_view prompt,
                             int* count = nullptr);
// The text as a terminal shows it: control sequences taken out.
std::string VisibleText(const char* p, const char* limit);

}  // namespace console_scan

}  // namespace kestrel
