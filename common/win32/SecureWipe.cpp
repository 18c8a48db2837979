#include "SecureWipe.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrel {

// SecureZeroMemory writes through a volatile pointer: a store the compiler
// may not drop.
void SecureWipe(void* data, std::size_t size) {
    ::SecureZeroMemory(data, size);
}

}  // namespace kestrel
