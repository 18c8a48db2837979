#pragma once

#include <cstddef>
#include <string>

namespace kestrel {

class CJsonReport;

// What a batch run's child writes back on its standard output: the JSON
// report of its router (CJsonReport), gathered as the pipe gives it. More
// than any report holds is dropped, and the report remembers that it was
// cut.
class CChildReport {
public:
    static constexpr std::size_t kMaxSize = 64 * 1024;

    void Append(const char* bytes, std::size_t count);

    // False when the report was cut or is not one report (CReportReader);
    // `report` is then left as it was.
    bool Read(CJsonReport& report) const;

private:
    std::string m_strText;
    bool m_bCut = false;
};

}  // namespace kestrel
