// The helper programs on POSIX: fork and exec, the child in a process group
// of its own with SIGTERM as its parent-death signal, its standard error in
// a memory file (memfd) that nobody else can open, reaped with waitid().
#include "CProxyChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel {

namespace {

constexpr int kPollStepMs = 2;
constexpr int kTermToKillMs = 500;
constexpr off_t kErrorTailBytes = 4096;
constexpr std::size_t kErrorLineMax = 300;

void SleepMs(int milliseconds) {
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// What runs between fork and exec: only calls that are safe there.
[[noreturn]] void BecomeHelper(pid_t parent, const char* path, char* const* argv, bool searchPath,
                               int inFd, int outFd, int errFd) {
    (void)::setpgid(0, 0);
    (void)::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
        ::_exit(127);
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
        (void)::sigaction(number, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(inFd, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 ||
        ::dup2(errFd, STDERR_FILENO) < 0) {
        ::_exit(127);
    }
    if (searchPath) {
        ::execvp(path, argv);
    } else {
        ::execv(path, argv);
    }
    ::_exit(127);
}

bool IsPrintable(unsigned char c) {
    return c >= 0x20 && c != 0x7f;
}

}  // namespace

bool CProxyChild::IsSupported() {
    return true;
}

CProxyChild::~CProxyChild() {
    Stop(0);
    if (m_errFd >= 0) {
        ::close(m_errFd);
    }
}

bool CProxyChild::StartConnected(const std::string& command, int& ourEnd, int& error) {
    ourEnd = -1;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = errno;
        return false;
    }
    const bool started = Spawn({"/bin/sh", "-c", command}, ends[1], ends[1], error);
    ::close(ends[1]);
    if (!started || ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK) != 0) {
        error = started ? errno : error;
        ::close(ends[0]);
        return false;
    }
    ourEnd = ends[0];
    return true;
}

bool CProxyChild::StartDetached(const std::vector<std::string>& arguments, int& error) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        error = errno;
        return false;
    }
    const bool started = Spawn(arguments, null, null, error);
    ::close(null);
    return started;
}

bool CProxyChild::Spawn(const std::vector<std::string>& arguments, int inFd, int outFd,
                        int& error) {
    Stop(0);
    if (m_errFd >= 0) {
        ::close(m_errFd);
    }
    m_errFd = ::memfd_create("kestrel-helper-stderr", MFD_CLOEXEC);
    if (m_errFd < 0) {
        error = errno;
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const bool searchPath = arguments.front().find('/') == std::string::npos;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = errno;
        return false;
    }
    if (pid == 0) {
        BecomeHelper(parent, argv[0], argv.data(), searchPath, inFd, outFd, m_errFd);
    }
    // Set here too, so the group exists before either side goes on.
    (void)::setpgid(pid, pid);
    m_pid = pid;
    return true;
}

// The leader is looked at without being reaped, so its group id stays its
// own while what is left of the group is ended.
bool CProxyChild::HasEnded() {
    if (m_pid <= 0) {
        return true;
    }
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        m_pid = -1;
        return true;
    }
    if (info.si_pid == 0) {
        return false;
    }
    (void)::killpg(m_pid, SIGKILL);
    (void)::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return true;
}

bool CProxyChild::WaitFor(int milliseconds) {
    for (int waited = 0; !HasEnded(); waited += kPollStepMs) {
        if (waited >= milliseconds) {
            return false;
        }
        SleepMs(kPollStepMs);
    }
    return true;
}

void CProxyChild::Stop(int graceMs) {
    if (m_pid <= 0 || WaitFor(graceMs)) {
        return;
    }
    (void)::killpg(m_pid, SIGTERM);
    (void)::killpg(m_pid, SIGCONT);
    if (!WaitFor(kTermToKillMs)) {
        (void)::killpg(m_pid, SIGKILL);
        (void)WaitFor(kTermToKillMs);
    }
}

std::string CProxyChild::LastErrorLine() const {
    struct stat status {};
    if (m_errFd < 0 || ::fstat(m_errFd, &status) != 0 || status.st_size == 0) {
        return {};
    }
    const off_t from = status.st_size > kErrorTailBytes ? status.st_size - kErrorTailBytes : 0;
    std::string tail(static_cast<std::size_t>(status.st_size - from), '\0');
    const ssize_t got = ::pread(m_errFd, tail.data(), tail.size(), from);
    tail.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) {
        tail.pop_back();
    }
    const std::size_t lineStart = tail.find_last_of('\n');
    std::string line;
    for (std::size_t i = lineStart == std::string::npos ? 0 : lineStart + 1; i < tail.size(); ++i) {
        if (IsPrintable(static_cast<unsigned char>(tail[i])) && line.size() < kErrorLineMax) {
            line += tail[i];
        }
    }
    return line;
}

}  // namespace kestrel
