#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A secret written into a test as masked bytes, so that the program's image
// and the test's own variables never hold it in the clear: a scan of the
// process's memory then finds only the copies the code under test made.
template <std::size_t N>
struct MaskedText {
    static constexpr unsigned char kMask = 0xA5;
    std::array<unsigned char, N - 1> bytes{};

    // Masked at compile time; the literal itself is not kept.
    consteval explicit MaskedText(const char (&text)[N]) {
        for (std::size_t i = 0; i + 1 < N; ++i) {
            bytes[i] = static_cast<unsigned char>(text[i]) ^ kMask;
        }
    }
    std::size_t size() const { return bytes.size(); }
    char At(std::size_t i) const { return static_cast<char>(bytes[i] ^ kMask); }
    std::string_view Masked() const {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};

// Where a scan found the secret: the mapping's line of /proc/self/maps and
// the offset in it.
struct MemoryHit {
    std::string mapping;
    std::size_t offset;
};

// Looks through every writable mapping of this process (heap, stacks,
// anonymous memory, the programs' and libraries' data) for any run of
// `run` consecutive bytes of a byte string given in masked form (each byte
// XOR MaskedText's mask): a freed heap block keeps the tail of a text whose
// head the allocator has overwritten, and a buffer keeps the tail of a
// longer text after a shorter one was written over it. The memory is read
// through /proc/self/mem, so freed blocks and dead stack frames are seen as
// they are (also under AddressSanitizer), and the plain needle is never
// built: every byte read is masked before it is compared.
std::vector<MemoryHit> FindInProcessMemory(std::string_view maskedNeedle, std::size_t run = 8);
