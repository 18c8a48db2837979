#pragma once

#include <string>
#include <vector>

#include "CAddressResolver.h"
#include "CCommandLine.h"
#include "CCommandLog.h"
#include "CStatusLine.h"
#include "CStopRecord.h"
#include "ExecutionOutcome.h"

namespace kestrel {

class CJsonReport;

// Tells what a single run did: where it is, on a status line while it waits
// (a terminal only, not with --json), each message of the dialog as it is
// shown,
// then, for a failed run that reached the router, what became of each
// command (standard error), and with --json the one report object
// (standard output). While the run goes, the record of how far it got is
// kept ready for a signal that ends it (CStopRecord), so that a run ended
// from outside still says what reached the router.
class CRunReporter {
public:
    CRunReporter(const CliOptions& options, const CAddressResolver::Resolved& router);

    // Catches the signals that end the run; from here on a signal prints
    // the record.
    void Arm();
    void Message(const std::string& text);
    // A line of kestrel-cli's own about the run (which address it is
    // trying), on standard error; not one of the dialog's messages.
    void Note(const std::string& text);
    void Progress(const CCommandLog& log);
    // The run's own end: its outcome, every message shown and the session's
    // last record. Returns the exit status.
    int Finish(const ExecutionOutcome& outcome, const std::vector<std::string>& messages,
               const CCommandLog& log);

    // The dialog's message as one terminal line.
    static void PrintMessage(const std::string& text);

private:
    CJsonReport Report(const ExecutionOutcome& outcome, const std::vector<std::string>& messages,
                       const CCommandLog& log) const;
    void PublishStopRecord();

    const CliOptions& m_options;
    const CAddressResolver::Resolved& m_router;
    CStatusLine m_statusLine;
    CStopRecord m_stopRecord;
    bool m_bArmed = false;
    std::vector<std::string> m_shown;
    CCommandLog m_log;
};

}  // namespace kestrel
