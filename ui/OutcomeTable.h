#pragma once

#include <array>
#include <span>

#include "ExecutionOutcome.h"

namespace kestrel {

// A class of the batch mode's summary: its name in JSON and its words for
// people.
struct BatchClass {
    const char* key;
    const char* description;
};

// How one way an execution ends is told everywhere: the dialog's message,
// kestrel-cli's exit status and the class the batch mode counts the router
// in. The batch sees a router's run only through its exit status, so the rows
// that share an exit status share their class.
struct OutcomeRow {
    FailureKind kind;
    // The result codes of a failed opening that are told as this failure;
    // RC_OK fills the places not used.
    std::array<int, 2> openingCodes;
    // UTF-8. The success text takes the two settings' words for its %s.
    const char* message;
    int exitStatus;
    const BatchClass* batchClass;
    // The outcome's stable name in kestrel-cli's JSON ("outcome") and the
    // Ansible result; documented with its exit status, never changed.
    const char* name;
};

// One row per failure kind, success first; the batch summary lists the
// classes in this order.
std::span<const OutcomeRow> OutcomeRows();

const OutcomeRow& OutcomeOf(FailureKind kind);

// The failure a failed opening's result code is told as: the row that lists
// the code, or a communication error for any other code.
const OutcomeRow& OutcomeOfOpening(int resultCode);

}  // namespace kestrel
