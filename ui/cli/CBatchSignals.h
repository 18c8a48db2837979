#pragma once

#include <signal.h>

// The signals of a batch run, turned into bytes on a pipe that the run's
// poll() loop watches (the classic self-pipe): SIGINT (Ctrl+C), SIGTERM and
// SIGHUP, which stop the run, and SIGCHLD, which says a child has ended.
// SIGPIPE is ignored, so a child that is gone cannot end this program. The
// previous actions come back when the object is destroyed. One at a time.
class CBatchSignals {
public:
    struct Received {
        int interrupts = 0;  // SIGINT
        int terminate = 0;   // SIGTERM or SIGHUP: the number of the last one
        bool childEnded = false;
    };

    CBatchSignals() = default;
    ~CBatchSignals();
    CBatchSignals(const CBatchSignals&) = delete;
    CBatchSignals& operator=(const CBatchSignals&) = delete;

    bool Install();
    int Fd() const { return s_pipe[0]; }
    // What has arrived since the last call.
    Received Take();

private:
    static void OnSignal(int signal);

    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE};
    static int s_pipe[2];
    struct sigaction m_previous[sizeof(kSignals) / sizeof(kSignals[0])] = {};
    bool m_bInstalled = false;
};
