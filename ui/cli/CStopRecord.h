#pragma once

#include <string>

namespace kestrel {

// What a single run leaves behind when a signal ends it (SIGINT, SIGTERM,
// SIGHUP; Ctrl+C, Ctrl+Break or a closed console on Windows): the record of
// how far it got, written to standard output (its --json object, if any)
// and standard error at the moment the signal arrives, before the program
// ends with 128 + the signal's number, as a shell reports a program the
// signal ended. The connection goes with the process, so nothing more is
// typed on the router.
//
// The record is kept ready as the run goes (Publish): the handler only
// writes what is already formatted, which is all a signal handler may do.
// Two buffers take turns, so the one being written is never the one the
// handler reads. Once the run writes its own outcome (Finish), a signal
// changes nothing more. One at a time; the previous handling comes back
// when the object is destroyed.
class CStopRecord {
public:
    // The room for each of the two texts; a longer one is cut.
    static constexpr std::size_t kMaxText = 16 * 1024;

    CStopRecord();
    ~CStopRecord();
    CStopRecord(const CStopRecord&) = delete;
    CStopRecord& operator=(const CStopRecord&) = delete;

    bool Install();
    // Lets through the signals that were held back until the first record
    // was published (a batch's child starts with them blocked).
    void AcceptSignals();
    void Publish(const std::string& out, const std::string& err);
    void Finish();

private:
    struct System;  // posix/, win32/
    System* m_pSystem = nullptr;
};

}  // namespace kestrel
