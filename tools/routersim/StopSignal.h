#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrel {

namespace routersim {

// A one-way flag that ends the simulator's waits at once when raised, so a
// slow scenario never holds up Stop(). Thread-safe.
class StopSignal {
public:
    void Raise();
    bool Raised() const;
    // Sleeps for `duration` or until raised; false when raised.
    bool SleepFor(std::chrono::milliseconds duration);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_raised = false;
};

}  // namespace routersim

}  // namespace kestrel
