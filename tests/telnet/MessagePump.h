#pragma once

#include <functional>

namespace kestrel {

// Runs the thread's message loop until done() holds or timeoutMs has
// passed; true when done() held. A short ticking timer keeps every wait of
// the loop bounded, so the deadline is checked even when nothing happens.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs the loop for a while, to give stray notifications a chance to show.
void PumpFor(int milliseconds);

// PumpUntil without the ticking timer, so that the loop's queue holds only
// what others have posted: one timer, which ticks only when timeoutMs has
// passed, bounds the wait.
bool PumpQueuedUntil(const std::function<bool()>& done, int timeoutMs = 10000);

}  // namespace kestrel
