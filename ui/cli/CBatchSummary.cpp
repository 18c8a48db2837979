#include "CBatchSummary.h"

namespace {

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void CBatchSummary::Add(const RouterResult& result) {
    ++m_nRouters;
    ++m_counts[static_cast<std::size_t>(ClassOf(result))];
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
    for (std::size_t i = 0; i < kBatchClassCount; ++i) {
        const auto batchClass = static_cast<BatchClass>(i);
        if (batchClass == BatchClass::Ok || batchClass == BatchClass::NotStarted ||
            m_counts[i] == 0) {
            continue;
        }
        text += "  " + std::to_string(m_counts[i]) + " " + ClassDescription(batchClass) + "\n";
    }
    return text;
}

std::string CBatchSummary::Json(bool interrupted, std::chrono::milliseconds elapsed) const {
    std::string json = "{\"summary\":{\"routers\":" + std::to_string(m_nRouters) +
                       ",\"ok\":" + std::to_string(Ok()) +
                       ",\"failed\":" + std::to_string(Failed()) +
                       ",\"not_started\":" + std::to_string(NotStarted()) +
                       ",\"interrupted\":" + (interrupted ? "true" : "false") + ",\"classes\":{";
    for (std::size_t i = 0; i < kBatchClassCount; ++i) {
        json += std::string(i > 0 ? "," : "") + "\"" + ClassKey(static_cast<BatchClass>(i)) +
                "\":" + std::to_string(m_counts[i]);
    }
    json += "},\"elapsed_ms\":" + std::to_string(elapsed.count()) + "}}";
    return json;
}
