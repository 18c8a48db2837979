#include "CBatchSummary.h"

namespace kestrel {

namespace {

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void CBatchSummary::Add(const RouterResult& result) {
    const BatchClass& batchClass = ClassOf(result);
    ++m_nRouters;
    ++m_counts[IndexOf(batchClass)];
    m_nOk += IsOk(batchClass) ? 1 : 0;
    m_nNotStarted += IsNotStarted(batchClass) ? 1 : 0;
    const bool known = result.reported && result.report.progressKnown;
    m_nSaved += known && result.report.saved ? 1 : 0;
    m_nUnsaved += known && result.report.unsavedChanges ? 1 : 0;
    m_nUnknown += result.started && result.startError.empty() && !known ? 1 : 0;
}

std::string CBatchSummary::Text(bool interrupted) const {
    std::string text = Plural(m_nRouters, "router", "routers") + ": " + std::to_string(Ok()) +
                       " OK, " + std::to_string(Failed()) + " failed";
    if (NotStarted() > 0) {
        text += ", " + std::to_string(NotStarted()) + " not started";
    }
    if (interrupted) {
        text += " (interrupted)";
    }
    text += "\n";
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
        const BatchClass& batchClass = *BatchClasses()[i];
        if (IsOk(batchClass) || IsNotStarted(batchClass) || m_counts[i] == 0) {
            continue;
        }
        text += "  " + std::to_string(m_counts[i]) + " " + batchClass.description + "\n";
    }
    if (m_nUnsaved > 0) {
        text += "  " + std::to_string(m_nUnsaved) +
                " not saved: the running settings may differ from the saved ones\n";
    }
    if (m_nUnknown > 0) {
        text += "  " + std::to_string(m_nUnknown) + " left no record of what reached them\n";
    }
    return text;
}

std::string CBatchSummary::Json(bool interrupted, std::chrono::milliseconds elapsed) const {
    std::string json = "{\"summary\":{\"routers\":" + std::to_string(m_nRouters) +
                       ",\"ok\":" + std::to_string(Ok()) +
                       ",\"failed\":" + std::to_string(Failed()) +
                       ",\"not_started\":" + std::to_string(NotStarted()) +
                       ",\"interrupted\":" + (interrupted ? "true" : "false") + ",\"classes\":{";
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
        json += std::string(i > 0 ? "," : "") + "\"" + BatchClasses()[i]->key +
                "\":" + std::to_string(m_counts[i]);
    }
    json += "},\"saved\":" + std::to_string(m_nSaved) +
            ",\"unsaved_changes\":" + std::to_string(m_nUnsaved) +
            ",\"state_unknown\":" + std::to_string(m_nUnknown);
    json += ",\"elapsed_ms\":" + std::to_string(elapsed.count()) + "}}";
    return json;
}

}  // namespace kestrel
