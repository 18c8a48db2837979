#pragma once

#include <string>

#include "SecureWipe.h"

namespace kestrel {

// One execution's connection values, as 8-bit text (CP932 bytes from the
// dialog), exactly as the user typed them. The passwords are wiped when a
// value goes away, so that no freed block keeps them.
struct ConnectionParams {
    std::string address;
    std::string loginPassword;
    std::string adminPassword;

    // Copied, never moved: a moved-from short string keeps its bytes.
    ~ConnectionParams() { WipePasswords(); }

    void WipePasswords() {
        SecureWipe(loginPassword);
        SecureWipe(adminPassword);
    }
};

}  // namespace kestrel
