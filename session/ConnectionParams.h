#pragma once

#include <string>

// One execution's connection values, as 8-bit text (CP932 bytes from the
// dialog), exactly as the user typed them.
struct ConnectionParams {
    std::string address;
    std::string loginPassword;
    std::string adminPassword;
};
