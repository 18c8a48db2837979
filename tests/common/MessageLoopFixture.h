#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "CMessageLoop.h"
#include "CMessageTarget.h"

namespace kestrel {

// What the message loop's tests share: a fake clock, a recording target,
// and a fixture that puts the fake clock into the thread's loop.

// A fake clock so timers can be driven without sleeping.
class FakeClock : public IClock {
public:
    std::int64_t NowMs() const override { return now; }
    std::int64_t now = 1000;
};

// A target that records what it is given and can run a hook per message.
class Recorder : public CMessageTarget {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        log.push_back({GetSafeHwnd(), message, wParam, lParam});
        if (onMessage) {
            onMessage(message, wParam);
        }
        return static_cast<LRESULT>(message) + 1;
    }
    std::vector<MSG> log;
    std::function<void(UINT, WPARAM)> onMessage;
};

inline void DrainQueue() {
    MSG msg;
    while (PeekMessage(&msg, false)) {
        PumpMessage();
    }
}

class MessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override { loop().SetClock(&clock); }
    void TearDown() override { loop().SetClock(nullptr); }
    static CMessageLoop& loop() { return CMessageLoop::Current(); }
    FakeClock clock;
};

}  // namespace kestrel
