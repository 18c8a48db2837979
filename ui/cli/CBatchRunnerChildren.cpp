// The POSIX side of the batch run: children waited for with poll() and
// collected with waitpid(), signals sent with kill().
#include "CBatchRunner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "CBatchSignals.h"
#include "CRouterProcess.h"

// A child still running when the run is left early is ended, not orphaned.
CBatchRunner::~CBatchRunner() {
    for (Running& running : m_running) {
        running.process->Signal(SIGKILL);
        (void)::waitpid(running.process->Pid(), nullptr, 0);
    }
}

std::string CBatchRunner::SignalsError() {
    return std::string("cannot watch for signals: ") + std::strerror(errno);
}

// Until a report pipe has something, a signal arrives, or the next tick.
void CBatchRunner::Wait(CBatchSignals& signals) {
    std::vector<pollfd> watched;
    watched.reserve(m_running.size() + 1);
    watched.push_back({signals.Fd(), POLLIN, 0});
    std::vector<CRouterProcess*> owners;
    owners.reserve(m_running.size());
    for (Running& running : m_running) {
        if (running.process->OutputFd() >= 0) {
            watched.push_back({running.process->OutputFd(), POLLIN, 0});
            owners.push_back(running.process.get());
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
            if (running.process->Pid() == pid) {
                running.process->Exited(status);
                break;
            }
        }
    }
}

void CBatchRunner::RecordHowItEnded(const CRouterProcess& process, RouterResult& result) {
    const int status = process.WaitStatus();
    result.exited = WIFEXITED(status);
    result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.killedOnRequest = process.Signalled();
}

void CBatchRunner::SignalAll(int signal) {
    for (Running& running : m_running) {
        running.process->Signal(signal);
    }
}

void CBatchRunner::KillAll() {
    SignalAll(SIGKILL);
}
