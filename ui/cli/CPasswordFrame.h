#pragma once

#include <cstddef>
#include <string_view>

#include "CSecretText.h"

namespace kestrel {

// The two passwords as a batch run writes them into a child's standard
// input: the login password, then the administrator password, each cut to
// CSecretText::kCapacity bytes and each ending in CR LF. The child reads
// them as a password file (CPasswordLineSplitter), which takes the CR before
// the LF as part of the line ending, so a password that itself ends in CR
// arrives whole, for the dialog to refuse as it would. Both lines together
// are far below a pipe's atomic size: one write to a new, empty pipe never
// blocks. The bytes are wiped with the frame.
class CPasswordFrame {
public:
    static constexpr std::size_t kMaxSize = 2 * (CSecretText::kCapacity + 2);

    CPasswordFrame(std::string_view login, std::string_view admin);
    ~CPasswordFrame();
    CPasswordFrame(const CPasswordFrame&) = delete;
    CPasswordFrame& operator=(const CPasswordFrame&) = delete;

    std::string_view Bytes() const { return {m_szBytes, m_nLength}; }

private:
    void AddLine(std::string_view password);

    char m_szBytes[kMaxSize] = {};
    std::size_t m_nLength = 0;
};

}  // namespace kestrel
