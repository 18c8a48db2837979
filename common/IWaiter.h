#pragma once

#include <span>

#include "WatchedHandle.h"

namespace kestrel {

// Blocks the loop's thread while nothing is queued. Wait returns when one of
// the handles may be ready (for the events it wants), when timeoutMs has
// passed (-1: no limit), or earlier; the loop finds out what is ready itself
// afterwards, so a waiter may return spuriously. A screen's waiter blocks
// inside its toolkit's dispatcher instead, so painting and input go on
// during every wait.
class IWaiter {
public:
    virtual ~IWaiter() = default;
    virtual void Wait(std::span<const WatchedHandle> handles, int timeoutMs) = 0;
    // Told whenever a message is posted or a timer is set. A waiter whose
    // thread may be inside a toolkit's own modal loop rather than in Wait
    // (a native message box) uses it to wake that loop; others ignore it.
    virtual void Poke() {}
};

}  // namespace kestrel
