#include "CTextFileDecoder.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "CAnsiCodePage.h"
#include "SecureWipe.h"

namespace kestrel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

CTextFileDecoder::~CTextFileDecoder() {
    // A password's first bytes may be held here.
    SecureWipe(m_head, sizeof m_head);
    m_utf8Value = 0;
    m_utf16Byte = 0;
    m_highSurrogate = 0;
}

bool CTextFileDecoder::Feed(std::string_view bytes, const Sink& sink) {
    for (const char byte : bytes) {
        if (m_bStopped) {
            return false;
        }
        if (m_form == Form::Undecided) {
            m_head[m_nHead++] = static_cast<unsigned char>(byte);
            // Decide passes on the held bytes itself, this one included, so nothing is left to do
            // here once it succeeds.
            if (!Decide(sink, false)) {
                continue;
            }
        } else if (!Pass(byte, sink)) {
            m_bStopped = true;
        }
    }
    return !m_bStopped;
}

void CTextFileDecoder::Finish(const Sink& sink) {
    if (m_form == Form::Undecided) {
        // Input of only EF BB becomes Utf8 here; passing it on leaves one continuation byte due,
        // which the check below marks invalid.
        Decide(sink, true);
    }
    if (m_bStopped) {
        return;
    }
    const bool utf16 = m_form == Form::Utf16Le || m_form == Form::Utf16Be;
    if ((m_form == Form::Utf8 || m_form == Form::Utf8WithMark) && m_nUtf8Pending > 0) {
        m_bValid = false;  // cut off in the middle of a character
    }
    // The sink has had nothing of this unfinished character, unlike in UTF-8, so one U+FFFD stands
    // for it, even when both a high surrogate and an odd byte are left.
    if (utf16 && (m_nUtf16Bytes != 0 || m_highSurrogate != 0)) {
        m_bValid = false;
        EmitCodePoint(kReplacement, sink);
    }
}

// Decides the form once the first bytes say it (or the input has ended),
// then hands on the bytes that were held back. True once decided.
bool CTextFileDecoder::Decide(const Sink& sink, bool atEnd) {
    const unsigned char* h = m_head;
    int skip = 0;
    if (m_nHead >= 2 && h[0] == 0xFF && h[1] == 0xFE) {
        m_form = Form::Utf16Le, skip = 2;
    } else if (m_nHead >= 2 && h[0] == 0xFE && h[1] == 0xFF) {
        m_form = Form::Utf16Be, skip = 2;
    } else if (m_nHead == 3 && h[0] == 0xEF && h[1] == 0xBB && h[2] == 0xBF) {
        m_form = Form::Utf8WithMark, skip = 3;
    } else if (atEnd || m_nHead == 3 ||
               (m_nHead >= 1 && h[0] != 0xEF && h[0] != 0xFF && h[0] != 0xFE) ||
               (m_nHead >= 2 && h[0] == 0xEF && h[1] != 0xBB)) {
        // A first byte other than EF, FF or FE settles it at once; those three wait, since a mark
        // may still follow.
        m_form = Form::Utf8;
    } else {
        return false;
    }
    for (int i = skip; i < m_nHead && !m_bStopped; ++i) {
        m_bStopped = !Pass(static_cast<char>(m_head[i]), sink);
    }
    SecureWipe(m_head, sizeof m_head);
    m_nHead = 0;
    return true;
}

bool CTextFileDecoder::Pass(char byte, const Sink& sink) {
    if (m_form == Form::Utf16Le || m_form == Form::Utf16Be) {
        return PassUtf16(static_cast<unsigned char>(byte), sink);
    }
    CheckUtf8(static_cast<unsigned char>(byte));
    return sink(byte);
}

// Follows UTF-8's rules byte by byte: no overlong forms, no surrogates,
// nothing beyond U+10FFFF, no stray continuation bytes.
void CTextFileDecoder::CheckUtf8(unsigned char byte) {
    if (m_nUtf8Pending > 0) {
        if ((byte & 0xC0) != 0x80) {
            m_bValid = false;
            // The byte that broke the sequence is not skipped: it goes on to be judged below as
            // the start of a character.
            m_nUtf8Pending = 0;
        } else {
            // E3 82 A2 gives 0x3, then 0xC2, then 0x30A2. E0 80 80 gives 0, below its minimum of
            // 0x800, and is refused as overlong.
            m_utf8Value = m_utf8Value << 6 | (byte & 0x3F);
            if (--m_nUtf8Pending == 0 && (m_utf8Value < m_utf8Minimum || m_utf8Value > 0x10FFFF ||
                                          (m_utf8Value >= 0xD800 && m_utf8Value <= 0xDFFF))) {
                m_bValid = false;
            }
            return;
        }
    }
    if (byte < 0x80) {
        return;
    }
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF, so they end in
    // the last branch with stray continuation bytes.
    if (byte >= 0xC2 && byte <= 0xDF) {
        m_nUtf8Pending = 1, m_utf8Value = byte & 0x1F, m_utf8Minimum = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        m_nUtf8Pending = 2, m_utf8Value = byte & 0x0F, m_utf8Minimum = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        m_nUtf8Pending = 3, m_utf8Value = byte & 0x07, m_utf8Minimum = 0x10000;
    } else {
        m_bValid = false;
    }
}

bool CTextFileDecoder::PassUtf16(unsigned char byte, const Sink& sink) {
    if (m_nUtf16Bytes == 0) {
        m_utf16Byte = byte;
        m_nUtf16Bytes = 1;
        return true;
    }
    m_nUtf16Bytes = 0;
    const auto unit = static_cast<char16_t>(m_form == Form::Utf16Le ? (byte << 8 | m_utf16Byte)
                                                                    : (m_utf16Byte << 8 | byte));
    m_utf16Byte = 0;
    if (m_highSurrogate != 0) {
        const char16_t high = m_highSurrogate;
        m_highSurrogate = 0;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            return EmitCodePoint(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), sink);
        }
        m_bValid = false;
        // The replacement is for the lone high surrogate only; the unit just read is still handled
        // below and may itself start a new pair.
        if (!EmitCodePoint(kReplacement, sink)) {
            return false;
        }
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        m_highSurrogate = unit;
        return true;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        m_bValid = false;
        return EmitCodePoint(kReplacement, sink);
    }
    return EmitCodePoint(unit, sink);
}

bool CTextFileDecoder::EmitCodePoint(char32_t c, const Sink& sink) {
    if (c < 0x80) {
        return sink(static_cast<char>(c));
    }
    char bytes[4];
    int count = 0;
    if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | c >> 6), count = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | c >> 12), count = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | c >> 18), count = 4;
    }
    for (int i = 1; i < count; ++i) {
        // U+3042 has count 3: the lead byte is E3, then shifts of 6 and 0 give 81 and 82.
        bytes[i] = static_cast<char>(0x80 | (c >> (6 * (count - 1 - i)) & 0x3F));
    }
    bool more = true;
    for (int i = 0; i < count && more; ++i) {
        more = sink(bytes[i]);
    }
    SecureWipe(bytes, sizeof bytes);
    return more;
}

std::string CTextFileDecoder::Problem(const std::string& what) const {
    return what + " is not valid UTF-16 (cut off, or a lone surrogate)";
}

std::string CTextFileDecoder::EncodingProblem(const std::string& what, int notUtf8, int notAnsi) {
    const std::string ansi = CAnsiCodePage::Name();
    const std::string where =
        notUtf8 == notAnsi
            ? "line " + std::to_string(notUtf8) + " of " + what + " is neither UTF-8 nor " + ansi
            : what + " is neither UTF-8 (line " + std::to_string(notUtf8) + " is not) nor " + ansi +
                  " (line " + std::to_string(notAnsi) + " is not)";
    return where + "; it is read as UTF-8 (with or without a byte order mark), UTF-16 with a " +
           "byte order mark, or " + ansi;
}

// Every ASCII character of UTF-16 has a NUL byte; a quarter of the units
// on one side is far more than a stray NUL in a UTF-8 file makes.
CTextFileDecoder::Form CTextFileDecoder::Utf16WithoutMark(std::string_view bytes) {
    std::size_t nuls[2] = {0, 0};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        nuls[i % 2] += bytes[i] == '\0' ? 1 : 0;
    }
    const std::size_t units = (bytes.size() + 1) / 2;
    const auto many = [units](std::size_t count) { return count > 0 && count * 4 >= units; };
    if (nuls[0] == 0 && many(nuls[1])) {
        return Form::Utf16Le;
    }
    if (nuls[1] == 0 && many(nuls[0])) {
        return Form::Utf16Be;
    }
    return Form::Undecided;
}

std::string CTextFileDecoder::Utf16WithoutMarkProblem(const std::string& what, Form form) {
    return what + " is UTF-16 (" + (form == Form::Utf16Be ? "big" : "little") +
           " endian) without a byte order mark; save it as UTF-8, or as UTF-16 with a byte " +
           "order mark";
}

bool CTextFileDecoder::IsUtf8(std::string_view bytes) {
    CTextFileDecoder decoder;
    decoder.m_form = Form::Utf8;
    const Sink ignore = [](char) { return true; };
    decoder.Feed(bytes, ignore);
    decoder.Finish(ignore);
    return decoder.IsValid();
}

bool CTextFileDecoder::Decode(std::string_view bytes, std::string& utf8, Form* form) {
    CTextFileDecoder decoder;
    utf8.clear();
    // A two-byte UTF-16 unit becomes at most three bytes of UTF-8; the 4 leaves room for a final
    // U+FFFD.
    utf8.reserve(bytes.size() * 3 / 2 + 4);
    const Sink sink = [&utf8](char c) {
        utf8.push_back(c);
        return true;
    };
    decoder.Feed(bytes, sink);
    decoder.Finish(sink);
    if (form != nullptr) {
        *form = decoder.DecidedForm();
    }
    return decoder.IsValid();
}

namespace {

// The first line (from 1) that `isText` refuses, 0 when none. A line feed
// is a line feed in UTF-8 and in the code page: no character has its byte
// inside it.
int FirstLineNotText(std::string_view bytes, const std::function<bool(std::string_view)>& isText) {
    int line = 0;
    while (!bytes.empty()) {
        ++line;
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        if (!isText(bytes.substr(0, end))) {
            return line;
        }
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return 0;
}

}  // namespace

bool CTextFileDecoder::DecodeFile(std::string_view bytes, std::string& utf8,
                                  const std::string& what, std::string& error) {
    Form form = Form::Undecided;
    const bool valid = Decode(bytes, utf8, &form);
    if (form == Form::Utf8) {
        const Form utf16 = Utf16WithoutMark(bytes);
        if (utf16 != Form::Undecided) {
            utf8.clear();
            error = Utf16WithoutMarkProblem(what, utf16);
            return false;
        }
    }
    if (valid) {
        return true;
    }
    utf8.clear();
    if (form != Form::Utf8) {
        CTextFileDecoder decoder;
        decoder.m_form = form;
        error = decoder.Problem(what);
        return false;
    }
    if (CAnsiCodePage::ToUtf8(bytes, [&utf8](std::string_view piece) { utf8.append(piece); })) {
        return true;
    }
    utf8.clear();
    const auto inAnsi = [](std::string_view line) {
        return CAnsiCodePage::ToUtf8(line, [](std::string_view) {});
    };
    const int notUtf8 = FirstLineNotText(bytes, IsUtf8);
    const int notAnsi = FirstLineNotText(bytes, inAnsi);
    const int neither = FirstLineNotText(
        bytes, [&inAnsi](std::string_view line) { return IsUtf8(line) || inAnsi(line); });
    error = neither > 0 ? EncodingProblem(what, neither, neither)
                        : EncodingProblem(what, notUtf8, notAnsi);
    return false;
}

}  // namespace kestrel
