#pragma once

#include <string>

#include "CCommandLog.h"
#include "CJsonReport.h"

namespace kestrel {

// What a run did to its router, told to an administrator: every command of
// the run that changes a setting (`console info off`, `httpd service`,
// `upnp use`, `save`) in its order with what became of it, those the run
// never got to as "not-sent", whether `save` was accepted and whether the
// running settings may therefore differ from the saved ones.
class CRunRecord {
public:
    // Fills the report's progress fields from the session's log of a run
    // with these choices.
    static void Fill(const CCommandLog& log, bool httpdOn, bool upnpOn, CJsonReport& report);

    // For people, one line each, without the program's name: how far the
    // run got, each command's fate, and what that leaves on the router.
    static std::string Lines(const CJsonReport& report, const std::string& prefix);
    // Shorter, on one line, for the batch's per-router line: how far the
    // run got, the commands sent with their fates, and what that leaves.
    static std::string OneLine(const CJsonReport& report);

private:
    static std::string Reached(const CJsonReport& report);
    static std::string Consequence(const CJsonReport& report);
    static std::string Words(const std::string& name);
};

}  // namespace kestrel
