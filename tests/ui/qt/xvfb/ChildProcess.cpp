/*
 * Runs helper programs with fork and execve and follows each one through waitpid. Start and Output
 * both launch through Spawn, which puts the child in a process group of its own. After that, m_pid
 * and m_status carry the state: Running reaps without blocking and stores the raw status, Wait
 * polls Running, and Kill signals the group and then reaps. Once m_status is set, the pid is
 * neither signalled nor waited for again, because the system may reuse it.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace kestrel {

namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with `changes` applied ("NAME=value" each).
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
    // An inherited entry is dropped when a change has the same name, so a change "DISPLAY=:5"
    // leaves no older DISPLAY beside it for a lookup to find first.
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current = *entry;
        const std::string name = current.substr(0, current.find('='));
        bool replaced = false;
        for (const std::string& change : changes) {
            replaced = replaced || change.substr(0, change.find('=')) == name;
        }
        if (!replaced) {
            merged.push_back(current);
        }
    }
    merged.insert(merged.end(), changes.begin(), changes.end());
    return merged;
}

// The pointers borrow the buffers of `strings`, which must outlive them unmodified; the closing
// null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Forks and execs; `output` becomes standard output, `errors` standard
// error, standard input is /dev/null. Returns the child's pid, -1 on failure.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, int output,
            int errors, int keepOpen) {
    // Built before the fork, since allocating memory in the child is not async-signal-safe.
    std::vector<std::string> env = MergedEnvironment(environment);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(env);
    const int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::setpgid(0, 0);
        ::dup2(nullInput, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(errors, STDERR_FILENO);
        // Clears close-on-exec in the child's descriptor table only; the parent's descriptor keeps
        // its flag.
        if (keepOpen >= 0) {
            ::fcntl(keepOpen, F_SETFD, 0);
        }
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    if (nullInput >= 0) {
        ::close(nullInput);
    }
    return pid;
}

}  // namespace

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::string& logFile,
                         int keepOpen) {
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) {
        return false;
    }
    m_pid = Spawn(argv, environment, log, log, keepOpen);
    ::close(log);
    m_status.reset();
    // True means the fork worked. A program that could not be executed shows up later as exit
    // status 127.
    return m_pid > 0;
}

bool ChildProcess::Running() {
    if (m_pid <= 0 || m_status) {
        return false;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has been reaped.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = status;
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (Running()) {
        Kill();
        return std::nullopt;
    }
    // m_status is still empty here if no child was ever started.
    if (!m_status || !WIFEXITED(*m_status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(*m_status);
}

void ChildProcess::Kill() {
    if (!Running()) {
        return;
    }
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    // A signal arriving in the test can interrupt the wait, which is then repeated so the child is
    // still reaped.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_status = status;
}

std::optional<std::string> ChildProcess::Output(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& environment,
                                                std::chrono::milliseconds limit) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const int errors = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ChildProcess child;
    child.m_pid = Spawn(argv, environment, pipeFds[1], errors, -1);
    ::close(pipeFds[1]);
    ::close(errors);
    std::string output;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Recomputed on each pass, so `limit` bounds the whole reading and not each chunk.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watch{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        // Zero is end of file, reached only because the parent closed its own write end above.
        if (got <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The child may outlive its output; with no time left, Wait(0) checks once and kills it if it
    // still runs.
    const std::optional<int> status = child.Wait(std::max(left, std::chrono::milliseconds(0)));
    // An empty optional also differs from 0, so a timeout or death by signal is rejected like exit
    // status 3.
    if (status != 0) {
        return std::nullopt;
    }
    return output;
}

}  // namespace kestrel
