#include "CSteadyClock.h"

#include <chrono>

namespace kestrel {

std::int64_t CSteadyClock::NowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace kestrel
