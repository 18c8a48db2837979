#include "CLineStarts.h"

namespace kestrel {

void CLineStarts::Reset() {
    m_state = State::Text;
    m_column = 0;
    m_last = 0;
}

bool CLineStarts::Feed(char byte, int at) {
    const auto c = static_cast<unsigned char>(byte);
    if (m_state == State::Escape) {
        if (c == '[') {
            m_state = State::Sequence;
            return false;
        }
        m_state = State::Text;  // a lone ESC; the byte is read as text
    } else if (m_state == State::Sequence) {
        if (c >= 0x20 && c <= 0x3F) {
            return false;
        }
        m_state = State::Text;
        if (c >= 0x40 && c <= 0x7E) {
            return false;  // the final byte
        }
    }
    return FeedText(byte, at);
}

bool CLineStarts::FeedText(char byte, int at) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\r' || c == '\n') {
        m_column = 0;
        m_last = at + 1;
        return true;
    }
    if (c == '\b') {
        if (m_column > 0) {
            --m_column;
        }
        if (m_column == 0) {
            m_last = at + 1;
            return true;
        }
        return false;
    }
    if (c == 0x1B) {
        m_state = State::Escape;
    } else if (c >= 0x20 && c != 0x7F) {
        ++m_column;
    }
    return false;
}

}  // namespace kestrel
