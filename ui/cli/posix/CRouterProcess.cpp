#include "CRouterProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "CPasswordFrame.h"
#include "SpawnedChild.h"

extern char** environ;

namespace kestrel {

namespace {

// The running program itself, also if its file has been replaced meanwhile.
constexpr const char* kSelf = "/proc/self/exe";

// The signals this program catches or ignores; the child starts with the
// default action for each.
constexpr int kResetSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD};
// The signals that end a run, which a child's record answers.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// posix_spawn's attributes and file actions, destroyed on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        m_bReady = ::posix_spawnattr_init(&m_attr) == 0;
        m_bReady = ::posix_spawn_file_actions_init(&m_actions) == 0 && m_bReady;
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool Prepare(int stdinFd, int stdoutFd) {
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : kResetSignals) {
            sigaddset(&defaults, signal);
        }
        // Held back until the child can tell how far it got: it unblocks
        // them once its record is ready (CStopRecord), so a router ended
        // while its child starts still gets a report.
        sigset_t stops;
        sigemptyset(&stops);
        for (const int signal : kStopSignals) {
            sigaddset(&stops, signal);
        }
        return m_bReady &&
               ::posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                       POSIX_SPAWN_SETSIGMASK) == 0 &&
               ::posix_spawnattr_setpgroup(&m_attr, 0) == 0 &&
               ::posix_spawnattr_setsigdefault(&m_attr, &defaults) == 0 &&
               ::posix_spawnattr_setsigmask(&m_attr, &stops) == 0 &&
               ::posix_spawn_file_actions_adddup2(&m_actions, stdinFd, STDIN_FILENO) == 0 &&
               ::posix_spawn_file_actions_adddup2(&m_actions, stdoutFd, STDOUT_FILENO) == 0 &&
               ::posix_spawn_file_actions_addopen(&m_actions, STDERR_FILENO, "/dev/null", O_WRONLY,
                                                  0) == 0 &&
               // Nothing else of this program (other children's pipes, a
               // descriptor it was started with) lives on in the child.
               ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1) == 0;
    }
    const posix_spawnattr_t* Attributes() const { return &m_attr; }
    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attr{};
    posix_spawn_file_actions_t m_actions{};
    bool m_bReady = false;
};

}  // namespace

CRouterProcess::System::~System() {
    if (m_pid > 0 && !m_bExited) {
        Signal(SIGKILL);
        (void)::waitpid(m_pid, nullptr, 0);
    }
    CloseFd(m_outFd);
}

bool CRouterProcess::System::Start(const std::vector<std::string>& arguments,
                                   std::string_view passwords, std::string& error) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + ::strerror(errno);
        CloseFd(in[0]);
        CloseFd(in[1]);
        return false;
    }
    std::vector<std::string> args = {"kestrel-cli"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    int spawned = EINVAL;
    if (setup.Prepare(in[0], out[1])) {
        spawned =
            ::posix_spawn(&m_pid, kSelf, setup.Actions(), setup.Attributes(), argv.data(), environ);
    }
    CloseFd(in[0]);
    CloseFd(out[1]);
    if (spawned != 0) {
        m_pid = -1;
        error = std::string("cannot start kestrel-cli: ") + ::strerror(spawned);
        CloseFd(in[1]);
        CloseFd(out[0]);
        return false;
    }
    m_outFd = out[0];
    (void)::fcntl(m_outFd, F_SETFL, O_NONBLOCK);
    // A child that could not read them fails as a single run would.
    (void)SendPasswords(in[1], passwords);
    CloseFd(in[1]);
    return true;
}

// The whole frame in one write, which never blocks on the new, empty pipe
// (CPasswordFrame).
bool CRouterProcess::System::SendPasswords(int fd, std::string_view passwords) {
    ssize_t written = -1;
    do {
        written = ::write(fd, passwords.data(), passwords.size());
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(passwords.size());
}

void CRouterProcess::System::ReadOutput() {
    char chunk[4096];
    while (m_outFd >= 0) {
        const ssize_t got = ::read(m_outFd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (got <= 0) {
            CloseOutput();
            return;
        }
        m_report.Append(chunk, static_cast<std::size_t>(got));
    }
}

bool CRouterProcess::System::Done() {
    if (!m_bExited && m_pid > 0) {
        int status = 0;
        pid_t ended = 0;
        do {
            ended = ::waitpid(m_pid, &status, WNOHANG);
        } while (ended < 0 && errno == EINTR);
        if (ended == m_pid) {
            Exited(status);
        }
    }
    return m_bExited && m_outFd < 0;
}

void CRouterProcess::System::Exited(int waitStatus) {
    m_bExited = true;
    m_nWaitStatus = waitStatus;
    // The write end closed with the child: what is left is there to read
    // now, and the read ends at the pipe's end without waiting.
    if (m_outFd >= 0) {
        (void)::fcntl(m_outFd, F_SETFL, 0);
        ReadOutput();
    }
}

void CRouterProcess::System::Signal(int signal) {
    if (m_pid > 0 && !m_bExited) {
        m_bSignalled = true;
        (void)::kill(m_pid, signal);
    }
}

void CRouterProcess::System::CloseOutput() {
    CloseFd(m_outFd);
}

CRouterProcess::CRouterProcess() : m_pSystem(std::make_unique<System>(m_report)) {}

CRouterProcess::~CRouterProcess() = default;

bool CRouterProcess::StartChild(const std::vector<std::string>& arguments,
                                const CPasswordFrame& passwords, std::string& error) {
    return m_pSystem->Start(arguments, passwords.Bytes(), error);
}

bool CRouterProcess::Done() {
    return m_pSystem->Done();
}

}  // namespace kestrel
