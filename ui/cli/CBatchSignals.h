#pragma once

#include <memory>

namespace kestrel {

// What stops or wakes a batch run, gathered for its wait: Ctrl+C, a request
// to end (the console or session closing), and a child that has ended.
// Each system catches them its own way: POSIX signals turned into bytes on
// a self-pipe that the run's poll() watches (posix/SignalPipe.h), Windows'
// console control handler and one event that the run waits on
// (win32/ConsoleEvents.h). The previous handling comes back when the
// object is destroyed. One at a time.
class CBatchSignals {
public:
    struct Received {
        int interrupts = 0;    // Ctrl+C (SIGINT, Ctrl+Break)
        int terminations = 0;  // SIGTERM and SIGHUP (a closed console on Windows)
        int first = 0;         // the number of the first of them to arrive (SIGINT, ...)
        bool childEnded = false;
    };

    CBatchSignals();
    ~CBatchSignals();
    CBatchSignals(const CBatchSignals&) = delete;
    CBatchSignals& operator=(const CBatchSignals&) = delete;

    bool Install();
    // What has arrived since the last call.
    Received Take();

private:
    // The system's own record of what was installed (posix/, win32/).
    struct System;
    std::unique_ptr<System> m_pSystem;
};

}  // namespace kestrel
