#include "MessagePump.h"

#include <chrono>

#include "CMessageLoop.h"
#include "CMessageTarget.h"

namespace kestrel {

namespace {

constexpr UINT TICK_MS = 10;

class Ticker : public CMessageTarget {
public:
    Ticker() { kestrel::SetTimer(GetSafeHwnd(), 1, TICK_MS); }
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
};

class Deadline : public CMessageTarget {
public:
    explicit Deadline(int ms) { kestrel::SetTimer(GetSafeHwnd(), 1, static_cast<UINT>(ms)); }
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        passed = passed || message == WM_TIMER;
        return 0;
    }
    bool passed = false;
};

}  // namespace

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const Ticker ticker;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        kestrel::PumpMessage();
    }
    return true;
}

void PumpFor(int milliseconds) {
    PumpUntil([] { return false; }, milliseconds);
}

bool PumpQueuedUntil(const std::function<bool()>& done, int timeoutMs) {
    const Deadline deadline(timeoutMs);
    while (!done() && !deadline.passed) {
        kestrel::PumpMessage();
    }
    return done();
}

}  // namespace kestrel
