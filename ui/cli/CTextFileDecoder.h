#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrel {

// The text of a file the user wrote (the password file, the inventory), as
// UTF-8, whichever of the forms that editors save it is in: UTF-8 with or
// without a byte order mark, or UTF-16 (little or big endian) with one, as
// Notepad's "Unicode" and PowerShell 5's ">" write it. The bytes are fed as
// they are read and handed on one at a time; the form is decided by the
// first bytes. UTF-8 without a mark is handed on as it is, and whether it
// was UTF-8 is known at the end: the caller decides what other bytes mean
// (text in the ANSI code page, CAnsiCodePage). Nothing is kept beyond the
// few bytes of one character.
class CTextFileDecoder {
public:
    enum class Form { Undecided, Utf8, Utf8WithMark, Utf16Le, Utf16Be };

    // Told each byte of UTF-8; false stops the decoding (the reader has
    // what it needs).
    using Sink = std::function<bool(char)>;

    CTextFileDecoder() = default;
    ~CTextFileDecoder();
    CTextFileDecoder(const CTextFileDecoder&) = delete;
    CTextFileDecoder& operator=(const CTextFileDecoder&) = delete;

    // False once the sink has asked to stop.
    bool Feed(std::string_view bytes, const Sink& sink);
    // At the end of the input: hands on what was held back.
    void Finish(const Sink& sink);

    Form DecidedForm() const { return m_form; }
    // False when the bytes were not of their form: UTF-8 without a mark that
    // is no UTF-8 (handed on unchanged), or UTF-16 cut off or with a lone
    // surrogate (U+FFFD handed on in its place).
    bool IsValid() const { return m_bValid; }
    // What a reader tells the user when the text is not valid UTF-16, for
    // `what` ("the password file").
    std::string Problem(const std::string& what) const;
    // What a reader tells the user when text is neither UTF-8 nor in the ANSI
    // code page: `notUtf8` and `notAnsi` are the first lines (from 1) that
    // are not; the encodings read are named.
    static std::string EncodingProblem(const std::string& what, int notUtf8, int notAnsi);

    // UTF-16 saved without a byte order mark: NUL bytes on one side of the
    // code units only, as every ASCII character has one (Utf16Le when they
    // are the second byte of a unit, Utf16Be when the first), Undecided
    // when the bytes do not look so. A text in UTF-8 has no NUL bytes.
    static Form Utf16WithoutMark(std::string_view bytes);
    static std::string Utf16WithoutMarkProblem(const std::string& what, Form form);
    static bool IsUtf8(std::string_view bytes);

    // The whole of a text at once.
    static bool Decode(std::string_view bytes, std::string& utf8, Form* form = nullptr);
    // A whole file's text as its reader takes it: decoded, or, for UTF-8
    // without a mark that is no UTF-8, read in the ANSI code page. False,
    // with `error` naming `what` ("the inventory x.csv"), the first lines
    // that are not text and the encodings read, when it is neither; and
    // for UTF-16 without a byte order mark, which it names.
    static bool DecodeFile(std::string_view bytes, std::string& utf8, const std::string& what,
                           std::string& error);

private:
    bool Decide(const Sink& sink, bool atEnd);
    bool Pass(char byte, const Sink& sink);
    bool PassUtf16(unsigned char byte, const Sink& sink);
    bool EmitCodePoint(char32_t c, const Sink& sink);
    void CheckUtf8(unsigned char byte);

    Form m_form = Form::Undecided;
    bool m_bValid = true;
    bool m_bStopped = false;
    unsigned char m_head[3] = {};  // the first bytes, until the form is known
    int m_nHead = 0;
    int m_nUtf8Pending = 0;  // continuation bytes still due
    char32_t m_utf8Value = 0;
    char32_t m_utf8Minimum = 0;
    int m_nUtf16Bytes = 0;  // 0 or 1 byte of a code unit held
    unsigned char m_utf16Byte = 0;
    char16_t m_highSurrogate = 0;
};

}  // namespace kestrel
