#pragma once

namespace kestrel {

// Recognition of the router console's replies: byte substring search for
// the console's markers in ASCII, Shift_JIS and EUC-JP, and the rule that a
// reply is complete when the current prompt ends it.

// Marker codes, which are also the classification results.
constexpr int REPLY_PROMPT = 0;    // complete: the prompt ends the text
constexpr int REPLY_ERROR = 1;     // the console's error marker
constexpr int REPLY_PASSWORD = 2;  // the console asks for a password
constexpr int REPLY_MORE = 3;      // the pager stopped at the end of a page
constexpr int REPLY_NONE = 255;    // nothing recognised yet; code of the end row

// One marker. A table ends with the row {REPLY_NONE, nullptr}.
struct ReplyPattern {
    int code;
    const char* text;
};

// Rows in each table: error marker, password prompt, continuation marker.
extern const ReplyPattern ReplyPatternsAscii[];
extern const ReplyPattern ReplyPatternsShiftJis[];
// Holds Shift_JIS copies of the Japanese markers until
// PrepareEucJpPatterns() has converted them; the matching functions below
// convert it before they use it.
extern const ReplyPattern ReplyPatternsEucJp[];

// Shift_JIS lead byte to the first JIS X 0208 byte, and trail byte to the
// second (bit 7 carries into the row); 0 where the byte is not one.
extern const unsigned char SjisLeadTable[256];
extern const unsigned char SjisTrailTable[256];

// Converts the NUL-terminated text from Shift_JIS to EUC-JP in place and
// returns it. Only JIS X 0208 double-byte codes change; everything else,
// half-width katakana included, passes unchanged. Not idempotent.
char* ShiftJisToEucJp(char* text);

// Converts the EUC-JP table's texts, exactly once per process however often
// it is called and from however many threads.
void PrepareEucJpPatterns();

// The code of the first row of table whose marker occurs in text, or
// REPLY_NONE. Error rows are passed over when withErrors is 0.
int MatchReplyPatterns(int withErrors, const char* text, const ReplyPattern* table);

// Where the console's echo of command ends in text: the byte after the
// echo's line end, at the first line (of the text's start or after a CR or
// LF) that begins with the command as typed, or with the prompt and then the
// command as typed (a console with line editing redraws the line), and
// goes on with a line end (CR, LF, CR LF). Terminal control sequences
// (ESC [ ... final byte) are ignored throughout. nullptr when there is no
// echo, or the command has no text to echo. Text that merely ends in the
// command's words ("please save") is no echo.
const char* FindEcho(const char* text, const char* command, const char* prompt);

// The offset in text of the start of the line that limit is on, as a
// terminal shows it (see CLineStarts): 0, or the byte after the last CR or
// LF, or after a backspace that brought the cursor to the line's start.
int LineStartBefore(const char* text, const char* limit);

// Whether the prompt that ends a complete reply answers the command, or may
// be the prompt a console prints again after a notice, with the answer
// still to come. text holds length bytes and ends with prompt on the line
// that starts at lastLineStart; restStart is where the answer begins (after
// the echo). The prompt answers when what stands between it and the
// previous prompt of the answer (or the answer's start) is explained: it
// holds the console's error marker, or, when blankAnswers, nothing but
// blanks (a blank line, a pager erasing its marker); or when the line
// shows the prompt twice. Any other text (a notice, output nobody here
// knows) leaves it open.
bool PromptAnswersCommand(const char* text, int length, int restStart, int lastLineStart,
                          const char* prompt, bool promptStartsLine, bool blankAnswers);

// True when the reply, after the command's echo, holds an error marker of
// any of the three tables.
bool HoldsErrorMarker(const char* text, const char* command, const char* prompt);

// Classifies the reply gathered since command was sent: skips past the
// command's echo (FindEcho), looks for the markers of the Shift_JIS, ASCII
// and EUC-JP tables in that order, and otherwise reports REPLY_PROMPT when
// the text ends with prompt, REPLY_NONE when it does not. "Password:"
// counts only at the end of the text, followed by nothing but spaces and
// control sequences: there the console waits for it; elsewhere it is text.
// With promptStartsLine (a prompt learned as the console's whole last line)
// the prompt is compared with control sequences ignored, and the line that
// ends the text must be the prompt, once or repeated, from its start
// (LineStartBefore); a learned prompt that holds a line end must follow a
// CR or LF, with nothing but control sequences in between.
int ClassifyReplyText(int withErrors, const char* text, const char* command, const char* prompt,
                      bool promptStartsLine = false);

}  // namespace kestrel
