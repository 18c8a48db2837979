#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "IClock.h"
#include "IWaiter.h"

namespace kestrel {

// Time that moves only when the message loop has nothing to do, so that a
// whole execution with its 1 s silence timers, 15 s and 60 s limits and a
// router's pauses runs in no time. When the loop would block, the waiter
// first lets the peer act (it may accept, read and write); if a descriptor
// is then ready the wait ends, otherwise the clock jumps to the loop's next
// timer or the peer's next event, whichever comes first.
class CFakeTime : public IClock, public IWaiter {
public:
    struct Peer {
        std::function<bool(std::int64_t nowMs)> act;  // true when it wrote something
        std::function<std::int64_t()> nextEventMs;    // -1 when it waits for nothing
    };

    std::int64_t NowMs() const override { return m_nowMs; }
    void Wait(std::span<const WatchedHandle> handles, int timeoutMs) override;

    void SetPeer(Peer peer) { m_peer = std::move(peer); }
    // The loop asked to wait with nothing that could ever wake it.
    bool Stalled() const { return m_bStalled; }
    void ClearStalled() { m_bStalled = false; }

private:
    // 2 ms each: the peer's delayed acknowledgement comes within 40 ms.
    static constexpr int kMaxUnsentWaits = 50;

    static bool AnyReady(std::span<const WatchedHandle> handles, int timeoutMs);
    static bool AnyUnsent(std::span<const WatchedHandle> handles);

    std::int64_t m_nowMs = 1000000;
    Peer m_peer;
    bool m_bStalled = false;
};

}  // namespace kestrel
