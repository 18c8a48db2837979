#pragma once

#include <string.h>

#include <cstddef>
#include <string>

// Overwrites memory that held a secret. explicit_bzero is a store the
// compiler may not drop, as it may drop a plain memset of memory that is
// about to be freed or go out of scope.
inline void SecureWipe(void* data, std::size_t size) {
    explicit_bzero(data, size);
}

// Overwrites a string's whole buffer, its capacity and not only its length
// (a longer text held earlier may have left bytes beyond the current end),
// and empties it. The buffer stays allocated, so a later text no longer than
// it is written into the same wiped place instead of into a new block.
inline void SecureWipe(std::string& text) {
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}
