#include "CEchoFinder.h"

#include "ConsoleScan.h"

namespace kestrel {

using console_scan::EchoAtLineStart;
using console_scan::IsLineEnd;
using console_scan::Reach;

void CEchoFinder::Reset(const char* command, const char* prompt) {
    m_typed = console_scan::TypedText(command);
    m_prompt = prompt == nullptr ? std::string_view() : prompt;
    m_candidate = 0;
    m_scanFrom = 0;
    m_end = -1;
    m_final = false;
}

// The line starts before m_candidate failed in a way no further text can
// change; the first that may still hold the echo is looked at again, and
// when that needs more text, the ones after it are looked at for the echo
// of the text as it is now.
void CEchoFinder::Update(const char* text, int length) {
    if (m_final || m_typed.empty()) {
        return;
    }
    m_end = -1;
    const char* limit = text + length;
    while (true) {
        if (m_candidate < 0) {
            int p = m_scanFrom;
            while (p < length && !IsLineEnd(text[p])) {
                ++p;
            }
            if (p == length) {
                m_scanFrom = length;
                return;
            }
            m_candidate = p + 1;
            m_scanFrom = p + 1;
        }
        if (m_candidate >= length) {
            return;
        }
        Reach reach;
        const char* after = EchoAtLineStart(text + m_candidate, limit, m_typed, m_prompt, &reach);
        if (after != nullptr) {
            m_end = static_cast<int>(after - text);
            m_final = !reach.end;
            return;
        }
        if (reach.end) {
            LookFurther(text, m_candidate, length);
            return;
        }
        m_scanFrom = m_candidate;
        m_candidate = -1;
    }
}

void CEchoFinder::LookFurther(const char* text, int from, int length) {
    const char* limit = text + length;
    for (int p = from; p < length; ++p) {
        if (!IsLineEnd(text[p]) || p + 1 >= length) {
            continue;
        }
        if (const char* after = EchoAtLineStart(text + p + 1, limit, m_typed, m_prompt)) {
            m_end = static_cast<int>(after - text);
            return;
        }
    }
}

}  // namespace kestrel
