#include "CChildReport.h"

#include "CReportReader.h"

namespace kestrel {

void CChildReport::Append(const char* bytes, std::size_t count) {
    const std::size_t room = kMaxSize - m_strText.size();
    const std::size_t take = count < room ? count : room;
    m_strText.append(bytes, take);
    m_bCut = m_bCut || take < count;
}

bool CChildReport::Read(CJsonReport& report) const {
    return !m_bCut && CReportReader::Read(m_strText, report);
}

}  // namespace kestrel
