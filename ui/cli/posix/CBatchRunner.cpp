// The POSIX side of the batch run: children's reports and the signals
// waited for with poll(), signals sent to the children. Each child's end is
// collected by its CRouterProcess.
#include "CBatchRunner.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "CBatchSignals.h"
#include "CRouterProcess.h"
#include "SignalPipe.h"
#include "SpawnedChild.h"

namespace kestrel {

std::string CBatchRunner::SignalsError() {
    return std::string("cannot watch for signals: ") + std::strerror(errno);
}

namespace {

// This program's own descriptors beside the children's report pipes: the
// standard streams, the signal pipe, a terminal, the two pipes of a child
// being started, what a sanitizer or the C library keeps open.
constexpr rlim_t kOwnDescriptors = 32;

}  // namespace

// Every running child holds one descriptor here, its report pipe. The soft
// limit on open files is often far below the hard one (1024 or 512 against
// hundreds of thousands); it is raised to the hard one, and what is left
// below it after this program's own decides how many run at once, so that
// no router fails for want of a pipe.
std::size_t CBatchRunner::ChildrenAllowed(std::size_t wanted, std::size_t& limit) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
        return wanted;
    }
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            files = raised;
        }
    }
    if (files.rlim_cur == RLIM_INFINITY) {
        return wanted;
    }
    limit = static_cast<std::size_t>(files.rlim_cur);
    const rlim_t room = files.rlim_cur > kOwnDescriptors + 1 ? files.rlim_cur - kOwnDescriptors : 1;
    return room < wanted ? static_cast<std::size_t>(room) : wanted;
}

// Until a report pipe has something, a signal arrives, or the next tick.
void CBatchRunner::Wait() {
    std::vector<pollfd> watched;
    watched.reserve(m_running.size() + 1);
    watched.push_back({BatchSignalPipe(), POLLIN, 0});
    std::vector<CRouterProcess::System*> owners;
    owners.reserve(m_running.size());
    for (Running& running : m_running) {
        CRouterProcess::System& child = running.process->Child();
        if (child.OutputFd() >= 0) {
            watched.push_back({child.OutputFd(), POLLIN, 0});
            owners.push_back(&child);
        }
    }
    if (::poll(watched.data(), watched.size(), kTickMs) <= 0) {
        return;
    }
    for (std::size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents != 0) {
            owners[i - 1]->ReadOutput();
        }
    }
}

void CBatchRunner::RecordHowItEnded(const CRouterProcess& process, RouterResult& result) {
    const int status = process.Child().WaitStatus();
    result.exited = WIFEXITED(status);
    result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.killedOnRequest = process.Child().Signalled();
}

void CBatchRunner::EndAll(bool force) {
    const int signal = force ? SIGKILL : SIGTERM;
    for (Running& running : m_running) {
        running.process->Child().Signal(signal);
    }
}

}  // namespace kestrel
