#pragma once

#include <span>

#include "IWaiter.h"

namespace kestrel {

// The system's own way of waiting for the loop's handles: in poll(2) on
// POSIX, on the thread's native queue on Windows. No CPU is used while the
// loop is idle.
class CPollWaiter : public IWaiter {
public:
    void Wait(std::span<const WatchedHandle> handles, int timeoutMs) override;

    // Fills in what each handle reports now, without waiting; true when one
    // reports something. The loop looks with it whichever waiter it has.
    static bool ReportReady(std::span<WatchedHandle> handles);
};

}  // namespace kestrel
