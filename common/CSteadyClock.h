#pragma once

#include "IClock.h"

namespace kestrel {

// The real monotonic clock.
class CSteadyClock : public IClock {
public:
    std::int64_t NowMs() const override;
};

}  // namespace kestrel
