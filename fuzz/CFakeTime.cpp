#include "CFakeTime.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <chrono>
#include <thread>

#include "posix/PollHandles.h"

namespace kestrel {

void CFakeTime::Wait(std::span<const WatchedHandle> handles, int timeoutMs) {
    bool wrote = m_peer.act && m_peer.act(m_nowMs);
    // Loopback delivers at once; the short wait only covers a slow wake-up.
    if (AnyReady(handles, wrote ? 1 : 0)) {
        return;
    }
    // What the client sent may still be held by its TCP (Nagle's rule waits
    // for the peer's acknowledgement, in real time): it is given real time
    // to leave before the clock moves, or it would arrive seconds late.
    for (int tries = 0; tries < kMaxUnsentWaits && AnyUnsent(handles); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        wrote = m_peer.act && m_peer.act(m_nowMs);
        if (AnyReady(handles, wrote ? 1 : 0)) {
            return;
        }
    }
    std::int64_t peerNext = m_peer.nextEventMs ? m_peer.nextEventMs() : -1;
    if (peerNext >= 0 && peerNext <= m_nowMs && !wrote) {
        peerNext = -1;  // due but blocked (the client's window is full): only time helps
    }
    std::int64_t next = timeoutMs >= 0 ? m_nowMs + timeoutMs : -1;
    if (peerNext >= 0 && (next < 0 || peerNext < next)) {
        next = peerNext;
    }
    if (next < 0) {
        m_bStalled = true;  // nothing will ever happen: the caller decides
        return;
    }
    if (next > m_nowMs) {
        m_nowMs = next;
    }
}

bool CFakeTime::AnyUnsent(std::span<const WatchedHandle> handles) {
    for (const WatchedHandle& h : handles) {
        int unsent = 0;
        if (::ioctl(static_cast<int>(h.handle), SIOCOUTQNSD, &unsent) == 0 && unsent > 0) {
            return true;
        }
    }
    return false;
}

// With nothing watched there is nothing to wait for.
bool CFakeTime::AnyReady(std::span<const WatchedHandle> handles, int timeoutMs) {
    return !handles.empty() && PollHandles::WaitForAny(handles, timeoutMs);
}

}  // namespace kestrel
