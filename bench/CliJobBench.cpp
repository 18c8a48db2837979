// kestrel-cli as a user's script runs it: one whole job per process (start,
// read the passwords, connect, log in, two settings, save, exit) against an
// in-process router simulator without delays. Several builds of the
// program can be given; their runs are interleaved, so that a slow moment
// of the machine falls on all of them alike, and the median is reported.
//
//   kestrel_bench_cli_job [--runs N] [PROGRAM...]
//
// Without a program, the kestrel-cli of this build is measured. A program
// that does nothing (/bin/true) gives the cost of starting a process.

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

#include "routersim/Simulator.h"

extern char** environ;

namespace kestrel {

namespace {

struct JobTimes {
    double elapsedMs;
    double cpuMs;  // user and system time of the job's process
};

struct Program {
    std::string path;
    std::vector<JobTimes> jobs;
};

double Milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

// One job; false when the program could not be started or did not succeed.
bool RunJob(const std::string& program, int port, JobTimes& times) {
    int in[2];
    if (::pipe(in) != 0) {
        return false;
    }
    const std::string portText = std::to_string(port);
    const char* argv[] = {program.c_str(),
                          "--address",
                          "127.0.0.1",
                          "--port",
                          portText.c_str(),
                          "--httpd",
                          "on",
                          "--upnp",
                          "off",
                          "--password-file",
                          "-",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    const char passwords[] = "demo-login\ndemo-admin\n";
    // A program that ends without reading (a baseline such as /bin/true)
    // may close the pipe first; the job's exit status tells what counts.
    if (spawned == 0 && ::write(in[1], passwords, sizeof passwords - 1) < 0) {
        std::perror("writing the passwords");
    }
    ::close(in[1]);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    times.elapsedMs = std::chrono::duration<double, std::milli>(end - start).count();
    times.cpuMs = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

void Report(const Program& program) {
    // (The peak resident size that wait4 reports for a spawned program
    // includes the spawning process's own, so it is not shown.)
    std::vector<double> elapsed, cpu;
    for (const JobTimes& job : program.jobs) {
        elapsed.push_back(job.elapsedMs);
        cpu.push_back(job.cpuMs);
    }
    std::printf(
        "%s\n  %zu jobs: elapsed median %.3f ms (10%% %.3f, 90%% %.3f), "
        "CPU median %.3f ms\n",
        program.path.c_str(), elapsed.size(), Percentile(elapsed, 0.5), Percentile(elapsed, 0.1),
        Percentile(elapsed, 0.9), Percentile(cpu, 0.5));
}

}  // namespace

int Main(int argc, char** argv) {
    int runs = 200;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            programs.push_back({argv[i], {}});
        }
    }
    if (programs.empty()) {
        programs.push_back({KESTREL_CLI_PATH, {}});
    }

    // A baseline program may end before it reads its input.
    ::signal(SIGPIPE, SIG_IGN);
    // The tool's own cost: a save answered with a message before its
    // prompt would add the second of silence that tells it from a notice's.
    routersim::Scenario scenario;
    scenario.quietSave = true;
    routersim::Simulator router{scenario};
    if (!router.Start("127.0.0.1", 0)) {
        std::fprintf(stderr, "cannot start the router simulator: %s\n",
                     router.StartError().c_str());
        return 1;
    }
    // One job each first, so that every program and the page cache are warm.
    for (Program& program : programs) {
        JobTimes warmUp{};
        if (!RunJob(program.path, router.Port(), warmUp)) {
            std::fprintf(stderr, "%s: the job failed\n", program.path.c_str());
            return 1;
        }
    }
    for (int run = 0; run < runs; ++run) {
        // Each round starts with another program, so no program always
        // follows the same one.
        for (std::size_t k = 0; k < programs.size(); ++k) {
            Program& program = programs[(k + static_cast<std::size_t>(run)) % programs.size()];
            JobTimes times{};
            if (!RunJob(program.path, router.Port(), times)) {
                std::fprintf(stderr, "%s: the job failed\n", program.path.c_str());
                return 1;
            }
            program.jobs.push_back(times);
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
