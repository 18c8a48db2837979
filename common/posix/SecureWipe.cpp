#include "SecureWipe.h"

#include <string.h>

namespace kestrel {

// The C library's explicit_bzero is a store the compiler may not drop.
void SecureWipe(void* data, std::size_t size) {
    explicit_bzero(data, size);
}

}  // namespace kestrel
