// kestrel-cli's whole job (start, connect, log in, two settings, save,
// exit) against a Telnet server nobody here wrote: Debian's inetutils
// telnetd, running the interop test's console on a pseudo-terminal. Such a
// server writes an echo and the reply behind it as two segments, so how
// soon our side acknowledges the first decides how soon the second comes;
// a simulator on loopback that writes each reply at once never shows it.
//
//   kestrel_bench_telnetd_job [--runs N] [PROGRAM...]
//
// Without a program, the kestrel-cli of this build is measured; several
// builds given are measured interleaved. Each job gets a fresh telnetd
// (one connection each); only the job itself is timed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TelnetdServer.h"
#include "TestAddress.h"

extern char** environ;

namespace kestrel {

namespace {

// The interop console's passwords and what its "save" records for the job.
constexpr char kPasswords[] = "interop-login\ninterop-admin\n";
constexpr const char* kSaved = "console info off\nhttpd service on\nupnp use off\n";

struct Program {
    std::string path;
    std::vector<double> elapsedMs;
    std::vector<double> cpuMs;
};

double Milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

// One job against a fresh server; false (with the reason on stderr) when the
// server did not start, the program failed, or the console saved otherwise.
bool RunJob(Program& program, const std::string& address) {
    TelnetdServer server(address, KESTREL_INTEROP_CONSOLE);
    if (!server.Failure().empty()) {
        std::fprintf(stderr, "telnetd: %s\n", server.Failure().c_str());
        return false;
    }
    // The tool's own cost: an answer with a message before its prompt would
    // add the second of silence that tells it from a notice's prompt.
    server.WriteConsoleFile("quiet-save", "\n");
    int in[2];
    if (::pipe(in) != 0) {
        return false;
    }
    const char* argv[] = {
        program.path.c_str(), "--address", address.c_str(), "--httpd", "on", "--upnp", "off",
        "--password-file",    "-",         nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.path.c_str(), &actions, nullptr,
                                      const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (spawned == 0 && ::write(in[1], kPasswords, sizeof kPasswords - 1) < 0) {
        std::perror("writing the passwords");
    }
    ::close(in[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "%s: cannot start it\n", program.path.c_str());
        return false;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: the job failed\n", program.path.c_str());
        return false;
    }
    // The console writes its record before telnetd ends with the connection.
    server.WaitUntilEnded(5000);
    if (server.Saved() != kSaved) {
        std::fprintf(stderr, "%s: the console saved \"%s\"\n", program.path.c_str(),
                     server.Saved().c_str());
        return false;
    }
    program.elapsedMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    program.cpuMs.push_back(Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime));
    return true;
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

void Report(const Program& program) {
    std::printf(
        "%s\n  %zu jobs through telnetd: elapsed median %.1f ms (10%% %.1f, 90%% %.1f), "
        "CPU median %.2f ms\n",
        program.path.c_str(), program.elapsedMs.size(), Percentile(program.elapsedMs, 0.5),
        Percentile(program.elapsedMs, 0.1), Percentile(program.elapsedMs, 0.9),
        Percentile(program.cpuMs, 0.5));
}

}  // namespace

int Main(int argc, char** argv) {
    int runs = 30;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            programs.push_back({argv[i], {}, {}});
        }
    }
    if (programs.empty()) {
        programs.push_back({KESTREL_CLI_PATH, {}, {}});
    }
    ::signal(SIGPIPE, SIG_IGN);
    const std::string address = TestLoopbackAddress();
    // One job each first, so that every program and the page cache are warm.
    for (Program& program : programs) {
        if (!RunJob(program, address)) {
            return 1;
        }
        program.elapsedMs.clear();
        program.cpuMs.clear();
    }
    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            if (!RunJob(programs[(k + static_cast<std::size_t>(run)) % programs.size()], address)) {
                return 1;
            }
        }
    }
    for (const Program& program : programs) {
        Report(program);
    }
    return 0;
}

}  // namespace kestrel

int main(int argc, char** argv) {
    return kestrel::Main(argc, argv);
}
