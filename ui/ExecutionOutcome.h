#pragma once

#include <string>
#include <vector>

namespace kestrel {

// What an execution's failure was, as the user was told it.
enum class FailureKind {
    None,            // the execution succeeded (or none has run)
    InputRefused,    // the address or a password was refused before anything started
    AddressRefused,  // the address was refused at connect: the connection could not start
    NoResponse,      // the router did not answer, or the connect failed
    Communication,   // the connection failed, or the session could not run at all
    LoginRejected,   // the login password was refused
    AdminRejected,   // the administrator password was refused
    AdminBusy,       // another user holds administrator mode
    SettingFailed,   // a setting or the save was refused or not answered (the last kind:
                     // the outcome table counts the kinds by it)
};

// The outcome of the latest press of Execute, filled by the main dialog for
// front ends that need it as data rather than as message boxes.
struct ExecutionOutcome {
    bool finished = false;  // the execution has ended (or the input was refused)
    bool ok = false;        // both settings were made and saved
    int result = 0;         // the result code that ended a failed execution; 0 otherwise
    FailureKind kind = FailureKind::None;  // the first failure the user was told of
    std::vector<std::string> messages;     // every message box shown, in order, UTF-8
};

}  // namespace kestrel
