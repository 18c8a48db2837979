#include "CPasswordFrame.h"

#include <cstring>

#include "SecureWipe.h"

namespace kestrel {

CPasswordFrame::CPasswordFrame(std::string_view login, std::string_view admin) {
    AddLine(login);
    AddLine(admin);
}

CPasswordFrame::~CPasswordFrame() {
    SecureWipe(m_szBytes, sizeof(m_szBytes));
}

void CPasswordFrame::AddLine(std::string_view password) {
    const std::size_t take =
        password.size() < CSecretText::kCapacity ? password.size() : CSecretText::kCapacity;
    std::memcpy(m_szBytes + m_nLength, password.data(), take);
    m_nLength += take;
    m_szBytes[m_nLength++] = '\r';
    m_szBytes[m_nLength++] = '\n';
}

}  // namespace kestrel
