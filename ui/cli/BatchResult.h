#pragma once

#include <cstddef>
#include <string>

#include "CInventory.h"
#include "CJsonReport.h"

// How a router of a batch run ended, in the classes of the summary.
enum class BatchClass {
    Ok,
    InputRefused,   // exit status 2
    NoConnection,   // 3: no response, communication error or connection failure
    LoginRejected,  // 4
    AdminRejected,  // 5
    AdminBusy,      // 6
    SettingFailed,  // 7
    Interrupted,    // ended by a second Ctrl+C, or with the batch itself
    NoResult,       // ended without its report (it could not start, or crashed)
    NotStarted,     // never started: the run was stopped before its turn
};
constexpr std::size_t kBatchClassCount = 10;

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

BatchClass ClassOf(const RouterResult& result);
// Stable names for JSON ("ok", "login_rejected", ...).
const char* ClassKey(BatchClass batchClass);
// For people, in the summary and for a run without the dialog's message.
const char* ClassDescription(BatchClass batchClass);
