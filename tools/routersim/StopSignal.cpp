#include "routersim/StopSignal.h"

namespace kestrel {

namespace routersim {

void StopSignal::Raise() {
    {
        std::lock_guard lock(m_mutex);
        m_raised = true;
    }
    m_changed.notify_all();
}

bool StopSignal::Raised() const {
    std::lock_guard lock(m_mutex);
    return m_raised;
}

bool StopSignal::SleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    // A flag raised before the call ends the wait at once.
    return !m_changed.wait_for(lock, duration, [this] { return m_raised; });
}

}  // namespace routersim

}  // namespace kestrel
