#include "CPasswordLineSplitter.h"

#include "CSecretText.h"

namespace kestrel {

CPasswordLineSplitter::CPasswordLineSplitter(CSecretText& login, CSecretText& admin)
    : m_lines{&login, &admin} {}

bool CPasswordLineSplitter::Take(char c) {
    if (Complete()) {
        return false;
    }
    CSecretText& line = *m_lines[m_nComplete];
    if (c == '\n') {
        line.RemoveTrailing('\r');
        ++m_nComplete;
        m_bLineStarted = false;
    } else {
        line.Append(c);
        m_bLineStarted = true;
    }
    return !Complete();
}

void CPasswordLineSplitter::Finish() {
    if (m_bLineStarted && !Complete()) {
        ++m_nComplete;
        m_bLineStarted = false;
    }
}

}  // namespace kestrel
