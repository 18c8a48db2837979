// The batch run on Windows: the same order, limits and Ctrl+C handling as
// the POSIX run, with the children's ends told by their reader threads and
// Ctrl+C by the console's control handler, both through the one event of
// CBatchSignals, which the run waits on (no polling). A second Ctrl+C, or a
// closed console, ends the running children with TerminateProcess, as does
// leaving the run early. (A job object that would end them with this
// program made some children's connections fail under Wine 8; not used.)
#include "CBatchRunner.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <signal.h>

#include "CBatchSignals.h"
#include "CRouterProcess.h"
#include "ConsoleEvents.h"
#include "CreatedChild.h"

namespace kestrel {

std::string CBatchRunner::SignalsError() {
    return "cannot watch for Ctrl+C (Windows error " + std::to_string(::GetLastError()) + ")";
}

// Windows has no small limit on open handles to stay within.
std::size_t CBatchRunner::ChildrenAllowed(std::size_t wanted, std::size_t& /*limit*/) {
    return wanted;
}

// Until a child has ended, Ctrl+C arrives, or the next tick.
void CBatchRunner::Wait() {
    (void)::WaitForSingleObject(static_cast<HANDLE>(BatchSignalEvent()), kTickMs);
}

// A child this program ended counts as ended by a signal, as on the other
// systems, whatever exit code TerminateProcess left.
void CBatchRunner::RecordHowItEnded(const CRouterProcess& process, RouterResult& result) {
    const CRouterProcess::System& child = process.Child();
    const bool ended = child.Ended() && child.ExitCode() == CRouterProcess::System::kEndedCode;
    result.exited = !ended;
    result.exitStatus = ended ? -1 : static_cast<int>(child.ExitCode());
    result.signal = ended ? SIGTERM : 0;
    result.killedOnRequest = child.Ended();
}

// Every running child is ended with TerminateProcess, forced or not: there
// is nothing stronger, and a child already ended is not ended again.
void CBatchRunner::EndAll(bool /*force*/) {
    for (Running& running : m_running) {
        running.process->Child().End();
    }
}

}  // namespace kestrel
