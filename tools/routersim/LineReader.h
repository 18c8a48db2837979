#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kestrel {

namespace routersim {

// Gathers typed bytes into lines. A line ends with CR, LF, CR LF or CR NUL;
// the second byte of a pair ends nothing. Lines are bounded: bytes beyond
// kMaxLineLength are dropped.
class LineReader {
public:
    static constexpr std::size_t kMaxLineLength = 1024;

    // True when the byte is the LF or NUL that completes a CR pair; it is
    // then consumed and must not be fed.
    bool CompletesLineEnd(char byte);
    // The finished line, without its line ending, when the byte ends one.
    std::optional<std::string> Feed(char byte);
    // A byte taken as a key press rather than line text; a CR still pairs
    // with a following LF or NUL.
    void NoteKey(char byte);

private:
    std::string m_line;
    bool m_afterCr = false;
};

}  // namespace routersim

}  // namespace kestrel
