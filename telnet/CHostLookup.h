#pragma once

#include <functional>
#include <memory>
#include <string>

#include "CLookupOutcome.h"
#include "Ipv4Address.h"
#include "WatchedHandle.h"

namespace kestrel {

// Looks up the IPv4 address of a host name on a thread of its own, so that a
// resolver that does not answer never blocks the message loop. The loop
// watches ReadyHandle(), which becomes readable once the lookup has ended;
// Outcome() then tells what it found.
//
// Destroying the object abandons a lookup that is still running: the thread
// finishes on its own and frees what it shares with this object, and nothing
// it does afterwards reaches the loop.
//
// The thread, the ready handle and the lookup call are the system's own
// (posix/CHostLookup.cpp, win32/CHostLookup.cpp); the rest is shared
// (CHostLookup.cpp).
class CHostLookup {
public:
    // Null when no thread could be started.
    static std::unique_ptr<CHostLookup> Start(const char* hostName);
    ~CHostLookup();
    CHostLookup(const CHostLookup&) = delete;
    CHostLookup& operator=(const CHostLookup&) = delete;

    WatchedHandle::Value ReadyHandle() const;
    CLookupOutcome Outcome() const;

private:
    struct Shared;

    explicit CHostLookup(std::shared_ptr<Shared> shared);

    // Runs on the lookup thread: the lookup, its outcome kept, the loop told.
    static void Run(Shared& shared);

    // The system's part. A handle the loop can watch, which SignalReady makes
    // readable for good (on Windows this also starts Winsock for the lookup
    // thread); false when none could be made.
    static bool OpenReadyHandle(WatchedHandle::Value* ready);
    static void SignalReady(WatchedHandle::Value ready);
    static void CloseReadyHandle(WatchedHandle::Value ready);
    // Blocks until the system's resolver answers or gives up: the first IPv4
    // address, or, when there is none, whether the name has IPv6 ones.
    static CLookupOutcome LookUp(const std::string& hostName);
    // Runs the job on a thread that nobody waits for; false when none could
    // be started.
    static bool StartDetached(std::function<void()> job);

    std::shared_ptr<Shared> m_pShared;
};

}  // namespace kestrel
