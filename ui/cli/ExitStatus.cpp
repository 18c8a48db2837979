#include "ExitStatus.h"

#include "ExecutionOutcome.h"
#include "OutcomeTable.h"

namespace kestrel {

int ExitStatusFor(const ExecutionOutcome& outcome) {
    if (outcome.finished && outcome.ok) {
        return OutcomeOf(FailureKind::None).exitStatus;
    }
    const bool toldHow = outcome.finished && outcome.kind != FailureKind::None;
    return OutcomeOf(toldHow ? outcome.kind : FailureKind::Communication).exitStatus;
}

}  // namespace kestrel
