#pragma once

// What wakes a batch run on Windows, all through one event that the run
// waits on: Ctrl+C or Ctrl+Break on the console (SetConsoleCtrlHandler),
// the console being closed or the session ending, which stop the run and
// end the children at once, and a child that has ended (told by the thread
// that read its report). The handler is removed when the object is
// destroyed. One at a time.
class CBatchSignals {
public:
    struct Received {
        int interrupts = 0;  // Ctrl+C, Ctrl+Break
        int terminate = 0;   // SIGTERM for a closed console, a logoff or a shutdown
        bool childEnded = false;
    };

    CBatchSignals() = default;
    ~CBatchSignals();
    CBatchSignals(const CBatchSignals&) = delete;
    CBatchSignals& operator=(const CBatchSignals&) = delete;

    bool Install();
    // The event (a HANDLE) that is set whenever something has arrived.
    void* Event() const;
    // From any thread: a child has ended.
    static void ChildEnded();
    // What has arrived since the last call.
    Received Take();

private:
    bool m_bInstalled = false;
};
