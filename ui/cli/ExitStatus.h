#pragma once

namespace kestrel {

struct ExecutionOutcome;

// The program's own exit statuses. An execution's outcome has the one its
// row of the outcome table gives (OutcomeTable.h).
constexpr int EXIT_STATUS_SUCCESS = 0;
constexpr int EXIT_STATUS_USAGE = 1;
// Batch mode: at least one router did not succeed; and the run was stopped
// by Ctrl+C (128 + SIGINT, as a shell reports a program ended by it).
constexpr int EXIT_STATUS_SOME_FAILED = 8;
constexpr int EXIT_STATUS_INTERRUPTED = 130;

// The exit status for an execution, from the dialog's own record of how it
// ended. An execution that never finished (the dialog could not run), or
// failed without naming how, counts as a communication failure: nothing
// reached the router.
int ExitStatusFor(const ExecutionOutcome& outcome);
// The outcome's stable name (the outcome table's), by the same rule.
const char* OutcomeNameFor(const ExecutionOutcome& outcome);

}  // namespace kestrel
