#pragma once

// Told by the message loop that a watched descriptor is ready. It runs while
// the loop gathers events, so it must not pump messages: it posts messages
// (or changes what is watched) and returns.
class IDescriptorWatcher {
public:
    virtual ~IDescriptorWatcher() = default;
    virtual void OnDescriptorReady(int fd, short revents) = 0;
};
