#include "CReportReader.h"

#include <climits>

#include "CJsonReport.h"

namespace kestrel {

bool CReportReader::Read(std::string_view text, CJsonReport& report) {
    CReportReader reader(text);
    CJsonReport read = report;
    read.messages.clear();
    read.progressKnown = false;
    read.commands.clear();
    reader.SkipSpace();
    if (!reader.Object(read)) {
        return false;
    }
    reader.SkipSpace();
    if (!reader.AtEnd()) {
        return false;
    }
    report = std::move(read);
    return true;
}

bool CReportReader::Object(CJsonReport& report) {
    if (!Consume('{')) {
        return false;
    }
    SkipSpace();
    if (Consume('}')) {
        return true;
    }
    // A comma must be followed by another member, so a trailing comma before the brace fails in
    // String.
    do {
        SkipSpace();
        if (!Member(report)) {
            return false;
        }
        SkipSpace();
    } while (Consume(','));
    return Consume('}');
}

bool CReportReader::Member(CJsonReport& report) {
    std::string name;
    if (!String(name)) {
        return false;
    }
    SkipSpace();
    if (!Consume(':')) {
        return false;
    }
    SkipSpace();
    if (name == "ok") {
        return Boolean(report.ok);
    }
    if (name == "result") {
        return Integer(report.result);
    }
    if (name == "address") {
        return NullableString(report.address);
    }
    if (name == "host") {
        return NullableString(report.host);
    }
    if (name == "outcome") {
        return NullableString(report.outcome);
    }
    if (name == "reached") {
        report.progressKnown = Peek() != 'n';
        return NullableString(report.reached);
    }
    if (name == "commands") {
        return Peek() == 'n' ? Literal("null") : Commands(report.commands);
    }
    if (name == "saved" || name == "unsaved_changes") {
        bool& flag = name == "saved" ? report.saved : report.unsavedChanges;
        return Peek() == 'n' ? Literal("null") : Boolean(flag);
    }
    if (name == "proxy_error") {
        return NullableString(report.proxyError);
    }
    if (name != "messages") {
        return SkipValue(1);
    }
    return Messages(report.messages);
}

bool CReportReader::Messages(std::vector<std::string>& messages) {
    return Array([this, &messages] {
        std::string message;
        if (!String(message)) {
            return false;
        }
        messages.push_back(std::move(message));
        return true;
    });
}

// [{"command":"…","result":"…"},…]; other members of an entry are skipped.
bool CReportReader::Commands(std::vector<CJsonReport::Command>& commands) {
    commands.clear();
    return Array([this, &commands] {
        CJsonReport::Command command;
        if (!Command(command)) {
            return false;
        }
        commands.push_back(std::move(command));
        return true;
    });
}

// [ELEMENT, …], each element read by `element`, with spaces around them.
bool CReportReader::Array(const std::function<bool()>& element) {
    if (!Consume('[')) {
        return false;
    }
    SkipSpace();
    if (Consume(']')) {
        return true;
    }
    do {
        SkipSpace();
        if (!element()) {
            return false;
        }
        SkipSpace();
    } while (Consume(','));
    return Consume(']');
}

bool CReportReader::Command(CJsonReport::Command& command) {
    if (!Consume('{')) {
        return false;
    }
    do {
        SkipSpace();
        std::string name;
        if (!String(name)) {
            return false;
        }
        SkipSpace();
        if (!Consume(':')) {
            return false;
        }
        SkipSpace();
        const bool read = name == "command"  ? String(command.command)
                          : name == "result" ? String(command.result)
                                             : SkipValue(2);
        if (!read) {
            return false;
        }
        SkipSpace();
    } while (Consume(','));
    return Consume('}');
}

// null reads as the empty text.
bool CReportReader::NullableString(std::string& out) {
    if (Peek() == 'n') {
        out.clear();
        return Literal("null");
    }
    return String(out);
}

bool CReportReader::SkipValue(int depth) {
    // Bounds the recursion, so deeply nested input fails instead of using up the stack. A member's
    // value has depth 1, and each array or object around a value adds one.
    if (depth > kMaxDepth) {
        return false;
    }
    std::string ignored;
    bool flag = false;
    switch (Peek()) {
        case '"':
            return String(ignored);
        case 't':
        case 'f':
            return Boolean(flag);
        case 'n':
            return Literal("null");
        case '[':
        case '{': {
            const bool object = Peek() == '{';
            const char close = object ? '}' : ']';
            ++m_nPos;
            SkipSpace();
            if (Consume(close)) {
                return true;
            }
            do {
                SkipSpace();
                if (object) {
                    if (!String(ignored)) {
                        return false;
                    }
                    SkipSpace();
                    if (!Consume(':')) {
                        return false;
                    }
                    SkipSpace();
                }
                if (!SkipValue(depth + 1)) {
                    return false;
                }
                SkipSpace();
            } while (Consume(','));
            return Consume(close);
        }
        default:
            // Whatever starts no other kind of value ends up here, the end of the text included,
            // and fails if no number character is found.
            return SkipNumber();
    }
}

bool CReportReader::String(std::string& out) {
    out.clear();
    if (!Consume('"')) {
        return false;
    }
    while (!AtEnd()) {
        const char c = m_text[m_nPos++];
        if (c == '"') {
            return true;
        }
        // JSON wants control characters escaped. The cast matters where char is signed: UTF-8
        // bytes from 0x80 up would be negative there and be refused as well.
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
        if (c != '\\') {
            out += c;
        } else if (!Escape(out)) {
            return false;
        }
    }
    // The text ended before the closing quote.
    return false;
}

bool CReportReader::Escape(std::string& out) {
    if (AtEnd()) {
        return false;
    }
    const char c = m_text[m_nPos++];
    switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
    }
    unsigned value = 0;
    if (!Hex4(value)) {
        return false;
    }
    // Characters above 0xFFFF come as two escapes, a high and a low surrogate, joined here: D83D
    // and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high one without its low partner
    // is refused.
    if (value >= 0xD800 && value <= 0xDBFF) {
        unsigned low = 0;
        if (!Consume('\\') || !Consume('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
            return false;
        }
        value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
    } else if (value >= 0xDC00 && value <= 0xDFFF) {
        // A low surrogate on its own is no character and has no valid UTF-8 form.
        return false;
    }
    AppendUtf8(out, value);
    return true;
}

bool CReportReader::Hex4(unsigned& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        // At the end of the text Peek gives a NUL, which is no hex digit, so too few digits fail
        // below.
        const char c = Peek();
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * 16 + digit;
        ++m_nPos;
    }
    return true;
}

bool CReportReader::Integer(int& out) {
    const bool negative = Consume('-');
    long long value = 0;
    std::size_t digits = 0;
    while (Peek() >= '0' && Peek() <= '9') {
        value = value * 10 + (Peek() - '0');
        ++m_nPos;
        // Ten digits are enough for any int and cannot overflow long long. An eleventh is refused,
        // even if the number only has leading zeros.
        if (++digits > 10) {
            return false;
        }
    }
    value = negative ? -value : value;
    // The range is checked after the sign is applied, so INT_MIN, whose positive value does not
    // fit an int, is accepted. A minus sign without digits fails. For 1.5 this method takes the 1,
    // and the caller then fails on the point.
    if (digits == 0 || value < INT_MIN || value > INT_MAX) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

bool CReportReader::Boolean(bool& out) {
    if (Literal("true")) {
        out = true;
        return true;
    }
    if (Literal("false")) {
        out = false;
        return true;
    }
    return false;
}

bool CReportReader::SkipNumber() {
    const std::size_t start = m_nPos;
    while (!AtEnd()) {
        const char c = Peek();
        if ((c < '0' || c > '9') && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') {
            break;
        }
        ++m_nPos;
    }
    // Only the end of the number is sought, as its value is not kept; an empty run means there was
    // no number.
    return m_nPos > start;
}

bool CReportReader::Literal(std::string_view word) {
    // Near the end substr returns a shorter piece, which then differs from the word. The position
    // never passes the end of the text, as substr would throw there.
    if (m_text.substr(m_nPos, word.size()) != word) {
        return false;
    }
    m_nPos += word.size();
    return true;
}

bool CReportReader::Consume(char c) {
    // Peek also returns NUL at the end, so AtEnd tells a real NUL in the text from the end.
    if (Peek() != c || AtEnd()) {
        return false;
    }
    ++m_nPos;
    return true;
}

void CReportReader::SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
        ++m_nPos;
    }
}

// The lead byte tells the length and each following byte carries six bits: 0xE9 becomes C3 A9, and
// 0x20AC becomes E2 82 AC. Escape has already ruled out surrogates.
void CReportReader::AppendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace kestrel
