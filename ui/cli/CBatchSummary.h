#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "BatchResult.h"

namespace kestrel {

// The counts of a batch run by class, and the summary printed at its end:
//
//   1000 routers: 990 OK, 10 failed
//     6 no response, communication error or connection failure
//     4 login password refused
//     1 not saved: the running settings may differ from the saved ones
//
// or, with --json, one object on a line of its own:
//
//   {"summary":{"routers":1000,"ok":990,"failed":10,"not_started":0,
//    "interrupted":false,"classes":{"ok":990,"input_refused":0,...},"saved":990,
//    "unsaved_changes":1,"state_unknown":0,"elapsed_ms":5321}}
//
// "saved" counts the routers whose save was accepted, "unsaved_changes"
// those whose running settings may differ from the saved ones, and
// "state_unknown" those that were started and left no report.
class CBatchSummary {
public:
    void Add(const RouterResult& result);

    std::size_t Routers() const { return m_nRouters; }
    std::size_t Ok() const { return m_nOk; }
    std::size_t NotStarted() const { return m_nNotStarted; }
    // Started and not OK.
    std::size_t Failed() const { return m_nRouters - Ok() - NotStarted(); }

    // Lines ending in a line feed.
    std::string Text(bool interrupted) const;
    // One line without its line feed.
    std::string Json(bool interrupted, std::chrono::milliseconds elapsed) const;

private:
    std::size_t m_nRouters = 0;
    std::size_t m_nOk = 0;
    std::size_t m_nNotStarted = 0;
    std::size_t m_nSaved = 0;
    std::size_t m_nUnsaved = 0;
    std::size_t m_nUnknown = 0;
    // By class, in the order of BatchClasses().
    std::vector<std::size_t> m_counts = std::vector<std::size_t>(BatchClasses().size());
};

}  // namespace kestrel
