#include "CBatchReport.h"

#include <utility>

#include "CCommandLog.h"
#include "CRunRecord.h"

namespace kestrel {

// The results are held by reference and the marks are sized here, so the vector must already have
// its full length and must outlive the report.
CBatchReport::CBatchReport(const std::vector<RouterResult>& results, bool json, Writer writer)
    : m_results(results),
      m_bJson(json),
      m_writer(std::move(writer)),
      m_finished(results.size(), false) {}

void CBatchReport::Finished(std::size_t index) {
    m_finished.at(index) = true;
    // If routers end in the order 2, 0, 1, the first call writes nothing, the second writes 0, and
    // the third writes 1 and 2.
    while (m_nWritten < m_results.size() && m_finished[m_nWritten]) {
        const RouterResult& result = m_results[m_nWritten++];
        m_writer(m_bJson ? JsonLine(result) : TextLine(result));
    }
}

void CBatchReport::Flush() {
    while (m_nWritten < m_results.size()) {
        const RouterResult& result = m_results[m_nWritten++];
        m_writer(m_bJson ? JsonLine(result) : TextLine(result));
    }
}

std::string CBatchReport::TextLine(const RouterResult& result) {
    const BatchClass& batchClass = ClassOf(result);
    std::string text = Target(result) + " ";
    if (IsOk(batchClass)) {
        text += "OK";
    } else if (!result.startError.empty()) {
        text += result.startError;
    } else if (result.reported && !result.report.messages.empty()) {
        text += Messages(result);
        if (!result.report.proxyError.empty()) {
            text += " (proxy: " + result.report.proxyError + ")";
        }
    } else {
        text += batchClass.description;
    }
    if (!IsOk(batchClass) && result.started && result.startError.empty()) {
        text += " " + CRunRecord::OneLine(Report(result));
    }
    return text + "\n";
}

// The child's report, or what the batch knows without one: a router never
// started was sent nothing; of one that left no report nothing is known.
CJsonReport CBatchReport::Report(const RouterResult& result) {
    CJsonReport report = result.report;
    if (!result.reported) {
        report.ok = false;
        report.result = 0;
        report.messages.clear();
        report.progressKnown = false;
    }
    if (!result.started || !result.startError.empty()) {
        CRunRecord::Fill(CCommandLog{}, result.entry.httpdOn, result.entry.upnpOn, report);
    }
    if (const char* name = OutcomeNameOf(result); name != nullptr) {
        report.outcome = name;
    }
    return report;
}

std::string CBatchReport::JsonLine(const RouterResult& result) {
    CJsonReport report = Report(result);
    const bool withStatus = result.exited && result.reported;
    report.extraFields = {
        {"port", std::to_string(result.entry.port)},
        {"line", std::to_string(result.entry.line)},
        {"status", withStatus ? std::to_string(result.exitStatus) : "null"},
        {"class", CJsonReport::Quote(ClassOf(result).key)},
    };
    if (!result.startError.empty()) {
        report.extraFields.emplace_back("error", CJsonReport::Quote(result.startError));
    }
    return report.Format() + "\n";
}

// The router as the file names it, the port only where it is not the
// console's usual one, and for a name the address it was found at.
std::string CBatchReport::Target(const RouterResult& result) {
    const CJsonReport& report = result.report;
    std::string text = result.entry.address;
    if (result.entry.port != 23) {
        text += ":" + std::to_string(result.entry.port);
    }
    // The runner fills in host only for names, so a numeric address is not repeated in brackets.
    if (!report.host.empty() && !report.address.empty()) {
        text += " (" + report.address + ")";
    }
    return text;
}

// The dialog's messages on one line; a line break inside one becomes a space.
std::string CBatchReport::Messages(const RouterResult& result) {
    // "a\r\nb" followed by "c" gives "a b / c": the carriage return is dropped and the line feed
    // becomes the space.
    std::string text;
    for (const std::string& message : result.report.messages) {
        if (!text.empty()) {
            text += " / ";
        }
        for (const char c : message) {
            if (c == '\n') {
                text += ' ';
            } else if (c != '\r') {
                text += c;
            }
        }
    }
    return text;
}

}  // namespace kestrel
