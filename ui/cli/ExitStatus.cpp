#include "ExitStatus.h"

#include "ExecutionOutcome.h"

int ExitStatusFor(const ExecutionOutcome& outcome) {
    if (!outcome.finished) {
        return EXIT_STATUS_NO_CONNECTION;
    }
    if (outcome.ok) {
        return EXIT_STATUS_SUCCESS;
    }
    switch (outcome.kind) {
        case FailureKind::InputRefused:
            return EXIT_STATUS_INPUT_REFUSED;
        case FailureKind::LoginRejected:
            return EXIT_STATUS_LOGIN_REJECTED;
        case FailureKind::AdminRejected:
            return EXIT_STATUS_ADMIN_REJECTED;
        case FailureKind::AdminBusy:
            return EXIT_STATUS_ADMIN_BUSY;
        case FailureKind::SettingFailed:
            return EXIT_STATUS_SETTING_FAILED;
        case FailureKind::Connection:
        case FailureKind::NoResponse:
        case FailureKind::Communication:
        case FailureKind::None:
            break;
    }
    return EXIT_STATUS_NO_CONNECTION;
}
