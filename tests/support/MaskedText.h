#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kestrel {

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
    std::string_view Masked() const {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};

}  // namespace kestrel
