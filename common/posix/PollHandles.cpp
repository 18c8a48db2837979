/*
 * Waits on the loop's watched handles with poll(2). Both entry points build a fresh pollfd array
 * for the call, so no state is kept between calls; Poll writes the translated results back into
 * the handles, while WaitForAny drops them. One table serves both directions of the translation.
 */
#include "PollHandles.h"

#include <poll.h>

#include <vector>

namespace kestrel {

namespace PollHandles {

namespace {

struct Correspondence {
    WatchedHandle::Events ours;
    short poll;
};

// poll(2) reports an error, a hang-up and a closed descriptor whether they
// were asked for or not; kFailed stands for the first two.
constexpr Correspondence kTable[] = {
    {WatchedHandle::kReadable, POLLIN},  {WatchedHandle::kWritable, POLLOUT},
    {WatchedHandle::kFailed, POLLERR},   {WatchedHandle::kFailed, POLLHUP},
    {WatchedHandle::kNotOpen, POLLNVAL},
};

short ToPoll(WatchedHandle::Events events) {
    short pollEvents = 0;
    for (const Correspondence& row : kTable) {
        if ((events & row.ours) != 0) {
            pollEvents = static_cast<short>(pollEvents | row.poll);
        }
    }
    return pollEvents;
}

// Bits add up across rows: POLLIN with POLLHUP gives kReadable | kFailed, 1 | 4 = 5.
WatchedHandle::Events FromPoll(short pollEvents) {
    WatchedHandle::Events events = 0;
    for (const Correspondence& row : kTable) {
        if ((pollEvents & row.poll) != 0) {
            events |= row.ours;
        }
    }
    return events;
}

// Keeps one entry per handle in the same order, because Poll matches results to handles by index.
std::vector<pollfd> PollEntries(std::span<const WatchedHandle> handles) {
    std::vector<pollfd> entries;
    entries.reserve(handles.size());
    for (const WatchedHandle& handle : handles) {
        entries.push_back({static_cast<int>(handle.handle), ToPoll(handle.wanted), 0});
    }
    return entries;
}

}  // namespace

bool Poll(std::span<WatchedHandle> handles, int timeoutMs) {
    std::vector<pollfd> entries = PollEntries(handles);
    const int ready = ::poll(entries.data(), entries.size(), timeoutMs);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        // A timeout (0) or failure (-1) also clears reported, so no bits from an earlier call
        // remain.
        handles[i].reported = ready > 0 ? FromPoll(entries[i].revents) : 0;
    }
    return ready > 0;
}

bool WaitForAny(std::span<const WatchedHandle> handles, int timeoutMs) {
    std::vector<pollfd> entries = PollEntries(handles);
    // With no handles this still blocks until the timeout or a signal.
    return ::poll(entries.data(), entries.size(), timeoutMs) > 0;
}

}  // namespace PollHandles

}  // namespace kestrel
