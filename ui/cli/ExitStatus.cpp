#include "ExitStatus.h"

#include "ExecutionOutcome.h"
#include "OutcomeTable.h"

namespace kestrel {

namespace {

const OutcomeRow& RowFor(const ExecutionOutcome& outcome) {
    if (outcome.finished && outcome.ok) {
        return OutcomeOf(FailureKind::None);
    }
    const bool toldHow = outcome.finished && outcome.kind != FailureKind::None;
    return OutcomeOf(toldHow ? outcome.kind : FailureKind::Communication);
}

}  // namespace

int ExitStatusFor(const ExecutionOutcome& outcome) {
    return RowFor(outcome).exitStatus;
}

const char* OutcomeNameFor(const ExecutionOutcome& outcome) {
    return RowFor(outcome).name;
}

}  // namespace kestrel
