#include "CReplyClassifier.h"

#include <algorithm>
#include <cstring>

#include "ConsoleScan.h"
#include "ReplyRecognition.h"

namespace kestrel {

namespace {

// In the order the whole-text rule searches them.
const ReplyPattern* const kTablesInOrder[] = {ReplyPatternsShiftJis, ReplyPatternsAscii,
                                              ReplyPatternsEucJp};

}  // namespace

void CReplyClassifier::Reset(const char* command, const char* prompt, bool promptStartsLine) {
    PrepareEucJpPatterns();
    // The pager's continuation key is not echoed (see ClassifyReplyText).
    m_skipsEcho = command != nullptr && std::strcmp(command, " ") != 0;
    m_echo.Reset(m_skipsEcho ? command : nullptr, prompt);
    m_prompt = prompt == nullptr ? std::string_view() : prompt;
    m_promptStartsLine = promptStartsLine;
    m_promptHasLineEnd = m_prompt.find_first_of("\r\n") != std::string_view::npos;
    m_text = nullptr;
    m_length = 0;
    m_restStart = 0;
    m_searchedTo = 0;
    std::memset(m_found, 0, sizeof m_found);
    m_lastRequestAt = -1;
    m_lines.Reset();
    m_lineScanFrom = 0;
}

void CReplyClassifier::Update(const char* text, int length) {
    m_text = text;
    m_length = length;
    if (m_skipsEcho) {
        m_echo.Update(text, length);
    }
    const int restStart = m_echo.Found() ? m_echo.End() : 0;
    if (restStart != m_restStart) {
        // Markers are counted only after the echo: what was seen before it
        // no longer counts.
        m_restStart = restStart;
        m_searchedTo = restStart;
        std::memset(m_found, 0, sizeof m_found);
        m_lastRequestAt = -1;
    }
    SearchMarkers();
    for (int i = m_lineScanFrom; i < length; ++i) {
        m_lines.Feed(text[i], i);
    }
    m_lineScanFrom = length;
}

// Each marker is looked for in the new bytes, and in as many before them as
// it is long less one, so that one cut by a chunk's end is found.
void CReplyClassifier::SearchMarkers() {
    const std::string_view text(m_text, static_cast<std::size_t>(m_length));
    for (int t = 0; t < kTables; ++t) {
        for (int r = 0; r < kRows; ++r) {
            const char* marker = kTablesInOrder[t][r].text;
            if (m_found[t][r] || marker == nullptr) {
                continue;
            }
            const int markerLength = static_cast<int>(std::strlen(marker));
            const int from = std::max(m_restStart, m_searchedTo - markerLength + 1);
            m_found[t][r] = from < m_length && text.find(marker, static_cast<std::size_t>(from)) !=
                                                   std::string_view::npos;
        }
    }
    // The password request is the same text in every table; where it was
    // seen last tells whether the console waits at it.
    const char* request = ReplyPatternsAscii[1].text;
    const int requestLength = static_cast<int>(std::strlen(request));
    const int from = std::max(m_restStart, m_searchedTo - requestLength + 1);
    if (from < m_length) {
        const std::size_t at = text.substr(static_cast<std::size_t>(from)).rfind(request);
        if (at != std::string_view::npos) {
            m_lastRequestAt = from + static_cast<int>(at);
        }
    }
    m_searchedTo = m_length;
}

bool CReplyClassifier::AsksAtEnd() const {
    const int requestLength = static_cast<int>(std::strlen(ReplyPatternsAscii[1].text));
    return m_lastRequestAt >= 0 && console_scan::OnlySpacesUntil(
                                       m_text + m_lastRequestAt + requestLength, m_text + m_length);
}

bool CReplyClassifier::RowFound(int table, int row) const {
    if (kTablesInOrder[table][row].code == REPLY_PASSWORD) {
        return m_found[table][row] && AsksAtEnd();
    }
    return m_found[table][row];
}

int CReplyClassifier::Classify(int withErrors) const {
    for (int t = 0; t < kTables; ++t) {
        for (int r = 0; r < kRows; ++r) {
            const ReplyPattern& row = kTablesInOrder[t][r];
            if (withErrors == 0 && row.code == REPLY_ERROR) {
                continue;
            }
            if (RowFound(t, r)) {
                return row.code;
            }
        }
    }
    return PromptEnds() ? REPLY_PROMPT : REPLY_NONE;
}

bool CReplyClassifier::HoldsErrorMarker() const {
    for (int t = 0; t < kTables; ++t) {
        for (int r = 0; r < kRows; ++r) {
            if (m_found[t][r] && kTablesInOrder[t][r].code == REPLY_ERROR) {
                return true;
            }
        }
    }
    return false;
}

bool CReplyClassifier::PromptEnds() const {
    const int promptLength = static_cast<int>(m_prompt.size());
    if (promptLength == 0) {
        return false;
    }
    const char* limit = m_text + m_length;
    if (m_promptStartsLine && !m_promptHasLineEnd) {
        const char* last = console_scan::LastPromptOfLine(m_text + m_lines.Last(), limit, m_prompt);
        return last != nullptr && last >= m_text + m_restStart;
    }
    if (m_length - m_restStart < promptLength) {
        return false;
    }
    const int at = m_length - promptLength;
    if (std::memcmp(m_text + at, m_prompt.data(), m_prompt.size()) != 0) {
        return false;
    }
    // A prompt with line ends of its own must follow one.
    return !m_promptStartsLine || console_scan::StartsLine(m_text, m_text + at);
}

}  // namespace kestrel
