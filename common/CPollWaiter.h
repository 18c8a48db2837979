#pragma once

#include "IWaiter.h"

// Waits in poll(2): no CPU is used while the loop is idle.
class CPollWaiter : public IWaiter {
public:
    void Wait(std::span<const pollfd> fds, int timeoutMs) override;
};
