#pragma once

#include <string_view>

#include "CEchoFinder.h"
#include "CLineStarts.h"

namespace kestrel {

// Classifies a reply that grows chunk by chunk, with the result
// ClassifyReplyText gives for the whole text at every length, at a cost in
// proportion to what arrives: it remembers where the echo ends, which
// markers have been seen after it and where the last line starts, and looks
// only at the new bytes (and the few before them a marker may span).
class CReplyClassifier {
public:
    // A new reply to command; see ClassifyReplyText for prompt and
    // promptStartsLine. command and prompt must outlive the reply.
    void Reset(const char* command, const char* prompt, bool promptStartsLine);
    // The reply is now the first length bytes of text; the bytes seen
    // before are unchanged.
    void Update(const char* text, int length);
    // What ClassifyReplyText gives for the reply: withErrors 1 counts the
    // error markers, 0 leaves them out.
    int Classify(int withErrors) const;
    // What the reply's end waits for: a prompt, "Password:", a pager's
    // marker, or nothing yet; error markers are not looked at.
    int ClassifyWithoutErrors() const { return Classify(0); }
    // The verdict on a reply, error markers counted.
    int ClassifyWithErrors() const { return Classify(1); }
    // An error marker of any table after the echo.
    bool HoldsErrorMarker() const;
    // Where what answers the command begins: after the echo, or at the
    // reply's start when there is none.
    int RestStart() const { return m_restStart; }
    // The start of the line the reply ends on, as a terminal shows it.
    int LastLineStart() const { return m_lines.Last(); }

private:
    static constexpr int kTables = 3;
    static constexpr int kRows = 3;

    void SearchMarkers();
    bool RowFound(int table, int row) const;
    bool AsksAtEnd() const;
    bool PromptEnds() const;

    CEchoFinder m_echo;
    bool m_skipsEcho = false;
    std::string_view m_prompt;
    bool m_promptStartsLine = false;
    bool m_promptHasLineEnd = false;

    const char* m_text = nullptr;
    int m_length = 0;
    int m_restStart = 0;   // where markers and the prompt are looked for
    int m_searchedTo = 0;  // markers in [m_restStart, m_searchedTo) are known
    bool m_found[kTables][kRows] = {};
    int m_lastRequestAt = -1;  // the last "Password:" after the echo
    CLineStarts m_lines;
    int m_lineScanFrom = 0;
};

}  // namespace kestrel
