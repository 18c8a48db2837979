#pragma once

#include <cstdint>

namespace kestrel {

// One thing the message loop watches, as the loop, its waiters and its
// watchers pass it around: on POSIX a descriptor (a socket, a lookup's
// eventfd), on Windows a waitable HANDLE (a lookup's "finished" event). The
// handle is wide enough for either, and the events are bits of our own, so
// the loop's interfaces read the same on every system; only the system's
// waiter turns them into its own terms (posix/PollHandles.h for poll(2); on
// Windows a signalled handle is readable).
struct WatchedHandle {
    using Value = std::intptr_t;
    using Events = unsigned;

    static constexpr Events kReadable = 1u << 0;
    static constexpr Events kWritable = 1u << 1;
    // An error or a hang-up: reported whether it was wanted or not.
    static constexpr Events kFailed = 1u << 2;
    // The handle is not open (a descriptor closed while still watched).
    static constexpr Events kNotOpen = 1u << 3;

    Value handle = 0;
    Events wanted = 0;
    Events reported = 0;
};

}  // namespace kestrel
