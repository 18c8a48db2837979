#pragma once

struct ExecutionOutcome;

// The program's exit statuses.
constexpr int EXIT_STATUS_SUCCESS = 0;
constexpr int EXIT_STATUS_USAGE = 1;
constexpr int EXIT_STATUS_INPUT_REFUSED = 2;  // the address or a password refused
constexpr int EXIT_STATUS_NO_CONNECTION = 3;  // no response, communication failure
constexpr int EXIT_STATUS_LOGIN_REJECTED = 4;
constexpr int EXIT_STATUS_ADMIN_REJECTED = 5;
constexpr int EXIT_STATUS_ADMIN_BUSY = 6;
constexpr int EXIT_STATUS_SETTING_FAILED = 7;
// Batch mode: at least one router did not succeed; and the run was stopped
// by Ctrl+C (128 + SIGINT, as a shell reports a program ended by it).
constexpr int EXIT_STATUS_SOME_FAILED = 8;
constexpr int EXIT_STATUS_INTERRUPTED = 130;

// The exit status for an execution, from the dialog's own record of how it
// ended. An execution that never finished (the dialog could not run) counts
// as a connection failure: nothing reached the router.
int ExitStatusFor(const ExecutionOutcome& outcome);
