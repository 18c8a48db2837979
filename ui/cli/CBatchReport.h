#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "BatchResult.h"

namespace kestrel {

// The per-router output of a batch run, in the inventory's order whatever
// order the routers end in: a router's line is written as soon as it and
// every router before it have ended. One line per router:
//
//   text:   192.168.0.1 OK
//           192.168.0.2 ログインパスワードに誤りがあります
//           10.0.0.7:2323 通信エラーが発生しました / 設定に失敗しました
//           shop-12.example.test (192.0.2.12) OK
//   --json: the object a single run prints, with "port", "line" (in the
//           inventory), "status" (the exit status a single run would have
//           given; null when it did not end with one) and "class" added,
//           and "error" for a child that could not be started.
//
// A router that failed or was interrupted gets what reached it after its
// message, on the same line (CRunRecord).
//
// Everything comes from the child's report and exit status; a router that
// gave neither gets the description of its class.
class CBatchReport {
public:
    using Writer = std::function<void(const std::string& line)>;  // with its line feed

    CBatchReport(const std::vector<RouterResult>& results, bool json, Writer writer);

    // Results()[index] is complete.
    void Finished(std::size_t index);
    // Writes every line not yet written (the routers that never started).
    void Flush();

    static std::string TextLine(const RouterResult& result);
    static std::string JsonLine(const RouterResult& result);

private:
    static CJsonReport Report(const RouterResult& result);
    static std::string Target(const RouterResult& result);
    static std::string Messages(const RouterResult& result);

    const std::vector<RouterResult>& m_results;
    bool m_bJson;
    Writer m_writer;
    std::vector<bool> m_finished;
    std::size_t m_nWritten = 0;
};

}  // namespace kestrel
