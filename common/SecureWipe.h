#pragma once

#include <cstddef>
#include <string>

namespace kestrel {

// Overwrites memory that held a secret, with a store the compiler may not
// drop, as it may drop a plain memset of memory that is about to be freed
// or go out of scope. Each system has its own such call (posix/, win32/).
void SecureWipe(void* data, std::size_t size);

// Overwrites a string's whole buffer, its capacity and not only its length
// (a longer text held earlier may have left bytes beyond the current end),
// and empties it. The buffer stays allocated, so a later text no longer than
// it is written into the same wiped place instead of into a new block.
inline void SecureWipe(std::string& text) {
    text.resize(text.capacity());
    SecureWipe(text.data(), text.size());
    text.clear();
}

}  // namespace kestrel
