#include "BatchResult.h"

#include <algorithm>
#include <vector>

namespace kestrel {

namespace {

// The batch's own classes, for a router that ended without an exit status
// of an execution.
constexpr BatchClass kInterrupted{"interrupted", "ended while it ran (interrupted)"};
constexpr BatchClass kNoResult{"no_result", "ended without a result"};
constexpr BatchClass kNotStarted{"not_started", "not started (interrupted)"};

std::vector<const BatchClass*> ListClasses() {
    std::vector<const BatchClass*> classes;
    for (const OutcomeRow& row : OutcomeRows()) {
        // Rows sharing a class add it once, at its first row: the table's 9 rows give 7 classes,
        // and the three below make 10.
        if (std::find(classes.begin(), classes.end(), row.batchClass) == classes.end()) {
            classes.push_back(row.batchClass);
        }
    }
    classes.insert(classes.end(), {&kInterrupted, &kNoResult, &kNotStarted});
    return classes;
}

const BatchClass& OkClass() {
    return *OutcomeOf(FailureKind::None).batchClass;
}

// The class of an execution's exit status: that of the first row with it.
const BatchClass& ClassOfExitStatus(int exitStatus) {
    for (const OutcomeRow& row : OutcomeRows()) {
        if (row.exitStatus == exitStatus) {
            return *row.batchClass;
        }
    }
    // A status that no row has, such as 1, says nothing about the execution.
    return kNoResult;
}

}  // namespace

const BatchClass& ClassOf(const RouterResult& result) {
    if (!result.started) {
        return kNotStarted;
    }
    // Ended by this program: by the signal, or by the child's own handler
    // of it, which reports how far it got and exits with 128 + the signal.
    if (result.killedOnRequest && (!result.exited || result.exitStatus > 128)) {
        return kInterrupted;
    }
    if (!result.exited || !result.reported) {
        return kNoResult;
    }
    const BatchClass& batchClass = ClassOfExitStatus(result.exitStatus);
    // Success is what the report says as well.
    if (IsOk(batchClass) && !result.report.ok) {
        return kNoResult;
    }
    return batchClass;
}

const char* OutcomeNameOf(const RouterResult& result) {
    const BatchClass& batchClass = ClassOf(result);
    if (&batchClass == &kNotStarted) {
        return "not-started";
    }
    if (&batchClass == &kInterrupted) {
        return "interrupted";
    }
    if (&batchClass == &kNoResult || result.report.outcome.empty()) {
        return "no-result";
    }
    return nullptr;  // the child's own
}

bool IsOk(const BatchClass& batchClass) {
    return &batchClass == &OkClass();
}

bool IsNotStarted(const BatchClass& batchClass) {
    return &batchClass == &kNotStarted;
}

std::span<const BatchClass* const> BatchClasses() {
    // Built on the first call and kept, so the spans returned stay valid and the indexes don't
    // change.
    static const std::vector<const BatchClass*> classes = ListClasses();
    return classes;
}

std::size_t IndexOf(const BatchClass& batchClass) {
    const auto classes = BatchClasses();
    // A class that is not in the list gives the list's size, one past the last valid index.
    return static_cast<std::size_t>(std::find(classes.begin(), classes.end(), &batchClass) -
                                    classes.begin());
}

}  // namespace kestrel
