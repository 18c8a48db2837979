// From the moment kestrel-cli holds the passwords, a crash leaves no core
// file behind, even where the core size limit would allow one.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;

// A directory of its own for the core file, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char path[] = "/tmp/kestrel-core-test-XXXXXX";
        m_path = ::mkdtemp(path) ? path : "";
    }
    ~TempDir() {
        for (const std::string& name : Entries()) {
            ::unlink((m_path + "/" + name).c_str());
        }
        ::rmdir(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(m_path.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            ::closedir(dir);
        }
        return names;
    }

private:
    std::string m_path;
};

// A program started in `dir` with the largest core size limit allowed, its standard
// input fed from `input`. Returns once the program runs (after exec).
pid_t StartWithCoresAllowed(std::vector<std::string> args, const std::string& dir,
                            const std::string& input) {
    int in[2], started[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(started, O_CLOEXEC) != 0) {
        return -1;
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // As large as this process may make it without privileges.
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::dup2(in[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::setsid();
        // The write end of `started` closes with the exec.
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(started[1]);
    char byte;
    while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
        ADD_FAILURE() << "cannot feed the program";
    }
    ::close(in[1]);
    return pid;
}

struct Ending {
    int signal = 0;
    bool coreDumped = false;
};

// Ctrl+\ as a crash stands in: SIGQUIT ends a program with a core dump.
Ending QuitAndWait(pid_t pid) {
    ::kill(pid, SIGQUIT);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Ending ending;
    ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ending.coreDumped = WIFSIGNALED(status) && WCOREDUMP(status);
    return ending;
}

TEST(CoreDumpTest, NoCoreFileOnceThePasswordsAreRead) {
    // First, that this machine writes core files at all for a program that
    // does not turn them off; otherwise there is nothing to tell apart.
    {
        TempDir dir;
        const pid_t sleeper = StartWithCoresAllowed({"/bin/sleep", "30"}, dir.Path(), "");
        ASSERT_GT(sleeper, 0);
        if (!QuitAndWait(sleeper).coreDumped) {
            GTEST_SKIP() << "this system writes no core dumps (see /proc/sys/kernel/core_pattern)";
        }
    }

    // A router that takes the connection and says nothing: kestrel-cli has
    // read both passwords and waits for the console's greeting.
    routersim::Scenario scenario;
    scenario.silentAfterConnect = true;
    routersim::Simulator router(scenario);
    const std::string address = TestLoopbackAddress();
    ASSERT_TRUE(router.Start(address, 23)) << router.StartError();
    TempDir dir;
    const pid_t cli = StartWithCoresAllowed({KESTREL_CLI_PATH, "--address", address, "--httpd",
                                             "on", "--upnp", "off", "--password-file", "-"},
                                            dir.Path(), "demo-login\ndemo-admin\n");
    ASSERT_GT(cli, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (router.ConnectionCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(router.ConnectionCount(), 1u);

    const Ending ending = QuitAndWait(cli);
    EXPECT_EQ(ending.signal, SIGQUIT);
    EXPECT_FALSE(ending.coreDumped);
    EXPECT_TRUE(dir.Entries().empty()) << dir.Entries().front();
}

}  // namespace

}  // namespace kestrel
