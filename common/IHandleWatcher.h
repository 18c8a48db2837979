#pragma once

#include "WatchedHandle.h"

namespace kestrel {

// Told by the message loop that a watched handle is ready (`ready.reported`
// says how). It runs while the loop gathers events, so it must not pump
// messages: it posts messages (or changes what is watched) and returns.
class IHandleWatcher {
public:
    virtual ~IHandleWatcher() = default;
    virtual void OnHandleReady(const WatchedHandle& ready) = 0;
};

}  // namespace kestrel
