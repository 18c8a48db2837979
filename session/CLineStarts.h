#pragma once

namespace kestrel {

// Follows the cursor of a terminal along console text, byte by byte, to
// know where a line starts as the terminal shows it: after CR or LF, and
// after backspaces that bring the cursor back to the start of the line (a
// pager that erases its marker with backspaces, spaces and backspaces).
// Printable bytes move the cursor right, backspace moves it left but never
// past the line's start, and terminal control sequences (ESC [, parameter
// and intermediate bytes, one final byte) and other control bytes leave it
// where it is. The state carries over from one piece of text to the next,
// so a sequence cut by a chunk's end is read as one.
class CLineStarts {
public:
    // A new text; its first byte starts a line.
    void Reset();
    // Reads one more byte, the one at offset `at` in the text. True when
    // the byte after it starts a line.
    bool Feed(char byte, int at);
    // The offset of the latest line start: 0, or the byte after the last
    // line end or the backspace that brought the cursor home.
    int Last() const { return m_last; }

private:
    enum class State { Text, Escape, Sequence };

    bool FeedText(char byte, int at);

    State m_state = State::Text;
    int m_column = 0;
    int m_last = 0;
};

}  // namespace kestrel
