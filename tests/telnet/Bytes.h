#pragma once

#include <initializer_list>
#include <string>

namespace kestrel {

// A byte string from numbers and text pieces, for Telnet commands in tests:
// Bytes({255, 251, 1}) + "Password:".
inline std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

inline const unsigned char* Data(const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

inline int Length(const std::string& bytes) {
    return static_cast<int>(bytes.size());
}

}  // namespace kestrel
