#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "MaskedText.h"

namespace kestrel {

// Where a scan found the secret: the mapping's line of /proc/self/maps and
// the offset in it.
struct MemoryHit {
    std::string mapping;
    std::size_t offset;
};

// Looks through every writable mapping of this process (heap, stacks,
// anonymous memory, the programs' and libraries' data) for any run of
// `run` consecutive bytes of a byte string given in masked form (each byte
// XOR MaskedText's kMask): a freed heap block keeps the tail of a text whose
// head the allocator has overwritten, and a buffer keeps the tail of a
// longer text after a shorter one was written over it. The memory is read
// through /proc/self/mem, so freed blocks and dead stack frames are seen as
// they are (also under AddressSanitizer), and the plain needle is never
// built: every byte read is masked before it is compared.
std::vector<MemoryHit> FindInProcessMemory(std::string_view maskedNeedle, std::size_t run = 8);

}  // namespace kestrel
