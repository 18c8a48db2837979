#include "CSecretText.h"

#include <string.h>

#include "SecureWipe.h"

namespace kestrel {

CSecretText::~CSecretText() {
    Wipe();
}

void CSecretText::Append(char c) {
    if (m_nLength < kCapacity) {
        m_szText[m_nLength++] = c;
    } else {
        m_bCut = true;
    }
}

void CSecretText::RemoveTrailing(char c) {
    if (!m_bCut && m_nLength > 0 && m_szText[m_nLength - 1] == c) {
        m_szText[--m_nLength] = '\0';
    }
}

void CSecretText::Wipe() {
    // Not optimised away like a plain memset before free.
    SecureWipe(m_szText, sizeof(m_szText));
    m_nLength = 0;
    m_bCut = false;
}

std::string_view CSecretText::WholeCharacters() const {
    std::size_t length = m_nLength;
    if (!m_bCut) {
        return {m_szText, length};
    }
    // Step back over continuation bytes to the lead byte of the last
    // character; drop that character when its bytes do not all fit.
    std::size_t lead = length;
    while (lead > 0 && (static_cast<unsigned char>(m_szText[lead - 1]) & 0xC0) == 0x80) {
        --lead;
    }
    if (lead > 0) {
        const auto byte = static_cast<unsigned char>(m_szText[lead - 1]);
        const std::size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length - (lead - 1) < need) {
            length = lead - 1;
        }
    }
    return {m_szText, length};
}

}  // namespace kestrel
