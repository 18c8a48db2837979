#pragma once

#include "IWaiter.h"

// Waits on the thread's native message queue for the Win32 window system:
// while the program's loop is idle it blocks in MsgWaitForMultipleObjectsEx
// and dispatches what arrives, each message first offered to `filter` (the
// dialogs' keyboard handling, given a native MSG). Each post or timer of the
// program's loop is passed on to `poke`, which wakes a native modal loop
// that may be running instead.
class CWin32Waiter : public IWaiter {
public:
    using Filter = bool (*)(void* nativeMsg);
    using Poker = void (*)();

    CWin32Waiter(Filter filter, Poker poke) : m_filter(filter), m_poke(poke) {}

    void Wait(std::span<const pollfd> fds, int timeoutMs) override;
    void Poke() override { m_poke(); }

private:
    Filter m_filter;
    Poker m_poke;
};
