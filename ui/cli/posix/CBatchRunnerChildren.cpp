// The POSIX side of the batch run: children waited for with poll() and
// collected with waitpid(), signals sent with kill().
#include "CBatchRunner.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "CBatchSignals.h"
#include "CRouterProcess.h"
#include "SpawnedChild.h"
#include "SignalPipe.h"

namespace kestrel {

// A child still running when the run is left early is ended, not orphaned.
CBatchRunner::~CBatchRunner() {
    for (Running& running : m_running) {
        running.process->Child().Signal(SIGKILL);
        (void)::waitpid(running.process->Child().Pid(), nullptr, 0);
    }
}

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

// Every child that has ended, whether or not its SIGCHLD came through alone.
void CBatchRunner::Reap() {
    int status = 0;
    pid_t pid = 0;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0 || (pid < 0 && errno == EINTR)) {
        for (Running& running : m_running) {
            if (running.process->Child().Pid() == pid) {
                running.process->Child().Exited(status);
                break;
            }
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

void CBatchRunner::SignalAll(int signal) {
    for (Running& running : m_running) {
        running.process->Child().Signal(signal);
    }
}

void CBatchRunner::KillAll() {
    SignalAll(SIGKILL);
}

}  // namespace kestrel
