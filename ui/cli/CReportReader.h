#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CJsonReport.h"

namespace kestrel {

// Reads back the one JSON object that `kestrel-cli --json` prints for a
// router (see CJsonReport), as the batch mode gets it from each child. Only
// the fields it knows are taken (address, host, ok, result, outcome,
// messages, reached, commands, saved, unsaved_changes, proxy_error; the rest is checked for form
// and skipped; a null address or host reads as empty). Strings come back as UTF-8.
class CReportReader {
public:
    // False when `text` is not one such object (surrounding white space
    // aside); `report` is then left as it was.
    static bool Read(std::string_view text, CJsonReport& report);

private:
    explicit CReportReader(std::string_view text) : m_text(text) {}

    bool Object(CJsonReport& report);
    bool Member(CJsonReport& report);
    bool Messages(std::vector<std::string>& messages);
    bool Commands(std::vector<CJsonReport::Command>& commands);
    bool Array(const std::function<bool()>& element);
    bool Command(CJsonReport::Command& command);
    bool SkipValue(int depth);
    bool String(std::string& out);
    bool NullableString(std::string& out);
    bool Escape(std::string& out);
    bool Hex4(unsigned& value);
    bool Integer(int& out);
    bool Boolean(bool& out);
    bool SkipNumber();
    bool Literal(std::string_view word);
    bool Consume(char c);
    void SkipSpace();
    char Peek() const { return m_nPos < m_text.size() ? m_text[m_nPos] : '\0'; }
    bool AtEnd() const { return m_nPos >= m_text.size(); }

    static void AppendUtf8(std::string& out, unsigned codePoint);

    static constexpr int kMaxDepth = 16;

    std::string_view m_text;
    std::size_t m_nPos = 0;
};

}  // namespace kestrel
