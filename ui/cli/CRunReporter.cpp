#include "CRunReporter.h"

#include <iostream>

#include "CJsonReport.h"
#include "CProxyCommand.h"
#include "CRunRecord.h"
#include "ExitStatus.h"
#include "OutcomeTable.h"

namespace kestrel {

namespace {

constexpr const char* kPrefix = "kestrel-cli: ";
// The outcome name of a run a signal ended; its exit status is 128 + the
// signal's number.
constexpr const char* kInterrupted = "interrupted";

// One message per line; the CR LF inside the success message is written as
// a plain line feed, as everything else on a terminal.
std::string TerminalLine(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") != 0) {
            line += text[i];
        }
    }
    return line + '\n';
}

bool ReachedTheRouter(const CJsonReport& report) {
    return report.progressKnown && report.reached != "not-connected" &&
           report.reached != "connecting";
}

}  // namespace

CRunReporter::CRunReporter(const CliOptions& options, const CAddressResolver::Resolved& router)
    : m_options(options), m_router(router), m_statusLine(!options.json) {}

void CRunReporter::Arm() {
    m_bArmed = m_stopRecord.Install();
    PublishStopRecord();
    m_stopRecord.AcceptSignals();
}

void CRunReporter::PrintMessage(const std::string& text) {
    std::cerr << TerminalLine(text) << std::flush;
}

void CRunReporter::Message(const std::string& text) {
    m_statusLine.Erase();
    PrintMessage(text);
    m_shown.push_back(text);
    PublishStopRecord();
}

void CRunReporter::Note(const std::string& text) {
    m_statusLine.Erase();
    std::cerr << kPrefix << text << '\n' << std::flush;
}

void CRunReporter::Progress(const CCommandLog& log) {
    m_log = log;
    // Once a message is out, the line would only come back to be erased.
    if (m_shown.empty()) {
        m_statusLine.Update(log, m_router.address);
    }
    PublishStopRecord();
}

int CRunReporter::Finish(const ExecutionOutcome& outcome, const std::vector<std::string>& messages,
                         const CCommandLog& log) {
    m_stopRecord.Finish();
    m_statusLine.Erase();
    const CJsonReport report = Report(outcome, messages, log);
    if (!report.ok && ReachedTheRouter(report)) {
        std::cerr << CRunRecord::Lines(report, kPrefix) << std::flush;
    }
    if (m_options.json) {
        std::cout << report.Format() << '\n' << std::flush;
    }
    return ExitStatusFor(outcome);
}

CJsonReport CRunReporter::Report(const ExecutionOutcome& outcome,
                                 const std::vector<std::string>& messages,
                                 const CCommandLog& log) const {
    CJsonReport report;
    report.address = m_router.address;
    report.host = m_router.host;
    report.httpdOn = m_options.httpdOn;
    report.upnpOn = m_options.upnpOn;
    report.ok = outcome.finished && outcome.ok;
    report.result = outcome.result;
    report.outcome = OutcomeNameFor(outcome);
    report.messages = messages;
    if (!report.ok) {
        report.proxyError = CProxyCommand::LastErrorLine();
    }
    CRunRecord::Fill(log, m_options.httpdOn, m_options.upnpOn, report);
    return report;
}

// What a signal prints now: the run as far as it got, told as interrupted.
void CRunReporter::PublishStopRecord() {
    if (!m_bArmed) {
        return;
    }
    ExecutionOutcome outcome;
    CJsonReport report = Report(outcome, m_shown, m_log);
    report.outcome = kInterrupted;
    const std::string out = m_options.json ? report.Format() + "\n" : std::string();
    const std::string err =
        std::string(kPrefix) + "ended by a signal\n" + CRunRecord::Lines(report, kPrefix);
    m_stopRecord.Publish(out, err);
}

}  // namespace kestrel
