#pragma once

#include <cstdint>

namespace kestrel {

// Monotonic milliseconds for the message loop's timers. Tests replace it
// to drive timers without sleeping.
class IClock {
public:
    virtual ~IClock() = default;
    virtual std::int64_t NowMs() const = 0;
};

}  // namespace kestrel
