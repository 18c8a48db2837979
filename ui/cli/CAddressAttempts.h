#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "CAddressResolver.h"
#include "CCommandLog.h"
#include "CHeadlessExecution.h"
#include "ExecutionOutcome.h"

namespace kestrel {

class CRunReporter;

// A single run's execution at a router's addresses in turn, as ssh and curl
// try the addresses of a name: when the connect to one fails (refused,
// unreachable, or its share of the time ran out) and so nothing reached
// the router, the dialog runs again for the next. Any other end (a wrong
// password, a console that says nothing once connected) is the run's end,
// so the passwords only ever go to the one connection that was accepted.
// The addresses share the one limit left after the lookup; each gets what
// is left divided by the addresses left, so the last has all that remains.
// An address given as numbers, or a name with one address, is one attempt,
// exactly the run it always was.
class CAddressAttempts {
public:
    // `router.address` follows the address being tried, so the status line,
    // a signal's record and the report name it.
    CAddressAttempts(CRunReporter& reporter, CAddressResolver::Resolved& router);

    // Told the run's final outcome before its report is finished (the
    // proxy's reason follows the dialog's message).
    using FinalOutcome = std::function<void(const ExecutionOutcome&)>;

    // The request's address and connect limit are set here, per address;
    // `limitMs` is what the whole of them may take. Returns the exit status.
    int Run(CHeadlessExecution::Request request, std::int64_t limitMs,
            const FinalOutcome& onFinal);

    // Whether the next address may be tried after this end: the connect
    // failed before the console said anything, so nothing was typed.
    static bool ConnectFailed(const ExecutionOutcome& outcome, const CCommandLog& log);
    // The connect limit of the next attempt, with `left` ms and `count`
    // addresses still to try: an equal share, and at least a moment.
    static int ShareOf(std::int64_t leftMs, std::size_t count);

private:
    // The dialog run once, at the request's address; true, with `status` the
    // exit status, when this attempt is the run's end (`last` always is).
    bool RunOnce(const CHeadlessExecution::Request& request, bool last,
                 const FinalOutcome& onFinal, int& status);

    CRunReporter& m_reporter;
    CAddressResolver::Resolved& m_router;
};

}  // namespace kestrel
