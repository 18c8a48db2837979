// The outcome table's own consistency: what no execution's test would show
// until the failure that meets the fault happens.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "OutcomeTable.h"
#include "ResultCodes.h"

namespace kestrel {

namespace {

// A result code told as two failures would be told as the first row's only;
// a kind with two rows would show one row's message and exit with the
// other's status.
TEST(OutcomeTableTest, EachKindAndEachResultCodeHasOneRow) {
    std::map<FailureKind, int> kinds;
    std::map<int, int> codes;
    for (const OutcomeRow& row : OutcomeRows()) {
        ++kinds[row.kind];
        for (const int code : row.openingCodes) {
            if (code != RC_OK) {
                ++codes[code];
            }
        }
        EXPECT_NE(row.message, nullptr);
        EXPECT_NE(row.batchClass, nullptr);
    }
    for (const auto& [kind, count] : kinds) {
        EXPECT_EQ(count, 1) << "kind " << static_cast<int>(kind);
    }
    for (const auto& [code, count] : codes) {
        EXPECT_EQ(count, 1) << "result code " << code;
    }
    EXPECT_EQ(OutcomeOf(FailureKind::None).exitStatus, 0);
}

// The batch mode sees a router's run only through its exit status: rows that
// share a status must share a class, and two statuses counted in one class
// could no longer be told apart.
TEST(OutcomeTableTest, ExitStatusAndBatchClassNameEachOther) {
    std::map<int, const BatchClass*> classOfStatus;
    std::map<std::string, int> statusOfKey;
    for (const OutcomeRow& row : OutcomeRows()) {
        const auto [byStatus, newStatus] = classOfStatus.emplace(row.exitStatus, row.batchClass);
        EXPECT_EQ(byStatus->second, row.batchClass) << "exit status " << row.exitStatus;
        const auto [byKey, newKey] = statusOfKey.emplace(row.batchClass->key, row.exitStatus);
        EXPECT_EQ(byKey->second, row.exitStatus) << "class " << row.batchClass->key;
    }
}

}  // namespace

}  // namespace kestrel
