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
        // The user was told the address is wrong, whether the dialog's check
        // refused it or the connection could not start with it ("192.168.1",
        // " 127.0.0.1", a group address): the input was refused.
        case FailureKind::InputRefused:
        case FailureKind::Connection:
            return EXIT_STATUS_INPUT_REFUSED;
        case FailureKind::LoginRejected:
            return EXIT_STATUS_LOGIN_REJECTED;
        case FailureKind::AdminRejected:
            return EXIT_STATUS_ADMIN_REJECTED;
        case FailureKind::AdminBusy:
            return EXIT_STATUS_ADMIN_BUSY;
        case FailureKind::SettingFailed:
            return EXIT_STATUS_SETTING_FAILED;
        case FailureKind::NoResponse:
        case FailureKind::Communication:
        case FailureKind::None:
            break;
    }
    return EXIT_STATUS_NO_CONNECTION;
}
