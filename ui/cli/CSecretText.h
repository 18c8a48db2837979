#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel {

// A password as it was read, in a fixed buffer of its own that is wiped when
// it is no longer needed. Bytes beyond the capacity are dropped and the text
// remembers that it was cut. No copies: there is one place that holds it.
class CSecretText {
public:
    // Far more than any password the dialog accepts (32 bytes in its 8-bit
    // text), so a cut text is always refused by the dialog as too long.
    static constexpr std::size_t kCapacity = 256;

    CSecretText() = default;
    ~CSecretText();
    CSecretText(const CSecretText&) = delete;
    CSecretText& operator=(const CSecretText&) = delete;

    void Append(char c);
    // Removes the last byte when it is `c` and the text was not cut.
    void RemoveTrailing(char c);
    void Wipe();

    std::string_view View() const { return {m_szText, m_nLength}; }
    bool Empty() const { return m_nLength == 0 && !m_bCut; }
    bool WasCut() const { return m_bCut; }
    // The text up to the last whole UTF-8 character, for a text that was cut
    // in the middle of one.
    std::string_view WholeCharacters() const;

private:
    char m_szText[kCapacity] = {};
    std::size_t m_nLength = 0;
    bool m_bCut = false;
};

}  // namespace kestrel
