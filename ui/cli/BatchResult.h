#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "CInventory.h"
#include "CJsonReport.h"
#include "OutcomeTable.h"

namespace kestrel {

// One router's run: its child's exit and the report it printed.
struct RouterResult {
    InventoryEntry entry;
    bool started = false;
    bool exited = false;  // ended with an exit status (not by a signal)
    int exitStatus = -1;
    int signal = 0;                // the signal that ended it, when it did not exit
    bool killedOnRequest = false;  // that signal came from this program
    bool reported = false;         // its JSON report was read
    CJsonReport report;            // as the child's dialog recorded it
    std::string startError;        // why it could not be started
};

// How a router's run ended: the class of its exit status (from the outcome
// table), or one of the batch's own when it ended without one.
const BatchClass& ClassOf(const RouterResult& result);
// The outcome's name where the batch decides it ("not-started",
// "interrupted", "no-result"), or null where the child's report gives it.
const char* OutcomeNameOf(const RouterResult& result);
bool IsOk(const BatchClass& batchClass);
bool IsNotStarted(const BatchClass& batchClass);

// Every class, in the summary's order: the outcome table's, then the batch's
// own (interrupted, no result, not started).
std::span<const BatchClass* const> BatchClasses();
std::size_t IndexOf(const BatchClass& batchClass);

}  // namespace kestrel
