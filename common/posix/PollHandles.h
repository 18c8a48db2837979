#pragma once

#include <span>

#include "WatchedHandle.h"

namespace kestrel {

// The message loop's handles in poll(2)'s terms: a handle is a descriptor,
// and our event bits stand for poll's as one table says (PollHandles.cpp).
// For every POSIX waiter of ours and for the loop's own look at what is ready.
namespace PollHandles {

// Polls the handles for up to timeoutMs (-1: no limit) and fills in what
// each reports; true when one reports something. EINTR and other failures
// end the wait with nothing reported.
bool Poll(std::span<WatchedHandle> handles, int timeoutMs);
// The same for handles that are only looked at.
bool WaitForAny(std::span<const WatchedHandle> handles, int timeoutMs);

}  // namespace PollHandles

}  // namespace kestrel
