#include "CAddressAttempts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "CMessageLoop.h"
#include "CRunReporter.h"
#include "ResultCodes.h"

namespace kestrel {

CAddressAttempts::CAddressAttempts(CRunReporter& reporter, CAddressResolver::Resolved& router)
    : m_reporter(reporter), m_router(router) {}

int CAddressAttempts::Run(CHeadlessExecution::Request request, std::int64_t limitMs,
                          const FinalOutcome& onFinal) {
    const std::vector<std::string> addresses = m_router.addresses.empty()
                                                   ? std::vector<std::string>{m_router.address}
                                                   : m_router.addresses;
    const IClock& clock = CMessageLoop::Current().Clock();
    const std::int64_t startedMs = clock.NowMs();
    for (std::size_t i = 0;; ++i) {
        m_router.address = addresses[i];
        if (m_router.LookedUp()) {
            m_reporter.Note(m_router.host + " is " + m_router.address);
        }
        request.address = m_router.address;
        request.connectLimitMs =
            ShareOf(limitMs - (clock.NowMs() - startedMs), addresses.size() - i);
        int status = 0;
        if (RunOnce(request, i + 1 == addresses.size(), onFinal, status)) {
            return status;
        }
        m_reporter.Note(m_router.address + " took no connection; trying the next address of " +
                        m_router.host);
    }
}

// Until an attempt is known to be the run's end, its message is held back:
// one that lets the next address be tried is not the run's outcome.
bool CAddressAttempts::RunOnce(const CHeadlessExecution::Request& request, bool last,
                               const FinalOutcome& onFinal, int& status) {
    std::vector<std::string> held;
    CHeadlessExecution execution(
        [this, last, &held](const std::string& text) {
            last ? m_reporter.Message(text) : held.push_back(text);
        },
        [this](const CCommandLog& log) { m_reporter.Progress(log); });
    const ExecutionOutcome outcome = execution.Run(request);
    if (!last && ConnectFailed(outcome, execution.Log())) {
        return false;
    }
    for (const std::string& text : held) {
        m_reporter.Message(text);
    }
    onFinal(outcome);
    status = m_reporter.Finish(outcome, execution.Messages(), execution.Log());
    return true;
}

// A console that accepted the connection and then said nothing ends its
// wait as a timeout, at the same stage as a connect that failed.
bool CAddressAttempts::ConnectFailed(const ExecutionOutcome& outcome, const CCommandLog& log) {
    return outcome.finished && outcome.kind == FailureKind::NoResponse &&
           outcome.result != RC_TIMEOUT && log.Reached() == CCommandLog::Stage::Connecting;
}

int CAddressAttempts::ShareOf(std::int64_t leftMs, std::size_t count) {
    const std::int64_t share = leftMs / static_cast<std::int64_t>(std::max<std::size_t>(count, 1));
    return static_cast<int>(std::max<std::int64_t>(share, 1));
}

}  // namespace kestrel
