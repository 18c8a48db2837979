/*
 * Gathers typed bytes into lines, taking CR, LF, CR LF and CR NUL as one line end each, provided
 * CompletesLineEnd sees every byte first and a completing byte goes no further.
 */
#include "routersim/LineReader.h"

#include <utility>

namespace kestrel {

namespace routersim {

bool LineReader::CompletesLineEnd(char byte) {
    const bool pairs = m_afterCr && (byte == '\n' || byte == '\0');
    // Cleared on each call, so only the byte right after a CR can pair with it.
    m_afterCr = false;
    return pairs;
}

std::optional<std::string> LineReader::Feed(char byte) {
    if (byte == '\r' || byte == '\n') {
        m_afterCr = byte == '\r';
        return std::exchange(m_line, std::string());
    }
    if (m_line.size() < kMaxLineLength) {
        m_line += byte;
    }
    return std::nullopt;
}

void LineReader::NoteKey(char byte) {
    m_afterCr = byte == '\r';
}

}  // namespace routersim

}  // namespace kestrel
