#include "BatchResult.h"

#include "ExitStatus.h"

namespace {

struct ClassName {
    const char* key;
    const char* description;
};

// In the order of BatchClass.
constexpr ClassName kNames[kBatchClassCount] = {
    {"ok", "OK"},
    {"input_refused", "input refused (address or password)"},
    {"no_connection", "no response, communication error or connection failure"},
    {"login_rejected", "login password refused"},
    {"admin_rejected", "administrator password refused"},
    {"admin_busy", "administrator mode held by another user"},
    {"setting_failed", "a setting or the save failed"},
    {"interrupted", "ended while it ran (interrupted)"},
    {"no_result", "ended without a result"},
    {"not_started", "not started (interrupted)"},
};

}  // namespace

BatchClass ClassOf(const RouterResult& result) {
    if (!result.started) {
        return BatchClass::NotStarted;
    }
    if (result.killedOnRequest && !result.exited) {
        return BatchClass::Interrupted;
    }
    if (!result.exited || !result.reported) {
        return BatchClass::NoResult;
    }
    switch (result.exitStatus) {
        case EXIT_STATUS_SUCCESS:
            return result.report.ok ? BatchClass::Ok : BatchClass::NoResult;
        case EXIT_STATUS_INPUT_REFUSED:
            return BatchClass::InputRefused;
        case EXIT_STATUS_NO_CONNECTION:
            return BatchClass::NoConnection;
        case EXIT_STATUS_LOGIN_REJECTED:
            return BatchClass::LoginRejected;
        case EXIT_STATUS_ADMIN_REJECTED:
            return BatchClass::AdminRejected;
        case EXIT_STATUS_ADMIN_BUSY:
            return BatchClass::AdminBusy;
        case EXIT_STATUS_SETTING_FAILED:
            return BatchClass::SettingFailed;
        default:
            return BatchClass::NoResult;
    }
}

const char* ClassKey(BatchClass batchClass) {
    return kNames[static_cast<std::size_t>(batchClass)].key;
}

const char* ClassDescription(BatchClass batchClass) {
    return kNames[static_cast<std::size_t>(batchClass)].description;
}
