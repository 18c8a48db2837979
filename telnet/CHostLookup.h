#pragma once

#include <memory>

#include "Ipv4Address.h"
#include "WatchedHandle.h"

// Looks up the IPv4 address of a host name on a thread of its own, so that a
// resolver that does not answer never blocks the message loop. The loop
// watches ReadyHandle(), which becomes readable once the lookup has ended;
// Result() then tells the outcome.
//
// Destroying the object abandons a lookup that is still running: the thread
// finishes on its own and frees what it shares with this object, and nothing
// it does afterwards reaches the loop.
class CHostLookup {
public:
    // Null when no thread could be started.
    static std::unique_ptr<CHostLookup> Start(const char* hostName);
    ~CHostLookup();
    CHostLookup(const CHostLookup&) = delete;
    CHostLookup& operator=(const CHostLookup&) = delete;

    WatchedHandle::Value ReadyHandle() const;
    bool Finished() const;
    // True when the lookup has ended and found an address; false when it
    // found none or is still running.
    bool Result(Ipv4Address* address) const;

    struct Shared;

private:
    explicit CHostLookup(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_pShared;
};
