// kestrel-cli --inventory at scale: 1 to 1,000 routers, each a simulated
// router on a loopback address of its own (one kestrel-routersim process
// serving them all), with no reply delay and with 50 ms before every reply,
// next to the same list run through `xargs -P`. For every run: wall time,
// time per router, the CPU time of the tool's processes, the peak memory of
// the whole run (proportional set size summed over every process of the run,
// sampled), and the simulator's side: its CPU time and resident memory, so it
// can be seen not to be the bottleneck.
//
//   kestrel_bench_batch [--routers 1,10,100,300,1000] [--delays 0,50] [--jobs 100]
//                       [--repeat 3]
//
// --jobs is the most at once; a list shorter than that runs all at once.
// Each figure is the run with the median wall time of --repeat runs.
//
// Binds port 23 on 127.255.0.1 to 127.255.3.250: run as root or inside
// scripts/in-netns.sh.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts one simulator per reply delay, large enough for the longest list, then runs each list
// length through the tool's own inventory mode and through xargs and prints a table row for each.
// A run is spawned, sampled by a second thread while it lives, reaped, and turned into figures;
// repeated runs are then reduced to one. Runs must follow one another: they share one output file,
// and their CPU time is the growth of this process's total for reaped children. The simulator has
// to stay unreaped during the runs, or its CPU time would land in the tool's.
extern char** environ;

namespace kestrel {

namespace {

using Clock = std::chrono::steady_clock;

const std::string kCli = KESTREL_CLI_PATH;
const std::string kRouterSim = KESTREL_ROUTERSIM_PATH;

std::string Address(std::size_t i) {
    return "127.255." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

// Splits at commas, so "1,10,100" gives three values in the order written. std::stoi throws on an
// item that does not begin with a number.
std::vector<int> ParseList(const std::string& text) {
    std::vector<int> values;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        values.push_back(std::stoi(item));
    }
    return values;
}

// A file that cannot be opened gives an empty string, not an error. The /proc readers rely on
// this, since a process can end between being listed and being read.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a program started next can read it.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A value in kB from /proc/<pid>/status or smaps_rollup ("Pss:  1234 kB").
long FieldKb(const std::string& text, const std::string& field) {
    // The newline in front and the colon behind make the match exact, so "Pss" does not hit
    // "SwapPss:" or "Pss_Dirty:". A field on the very first line is found only if the caller puts
    // a newline before the text.
    const std::size_t at = text.find("\n" + field + ":");
    if (at == std::string::npos) {
        return 0;
    }
    // The 2 skips the newline and the colon; atol then passes over the blanks and stops at the
    // unit. For "\nPss:  1234 kB" it starts 5 characters in and returns 1234.
    return std::atol(text.c_str() + at + field.size() + 2);
}

// The kernel keeps this list per thread; the one read here belongs to the main thread, as
// blank-separated pids. A process that has ended gives an empty list.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::istringstream list(
        ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;) {
        children.push_back(child);
    }
    return children;
}

// CPU seconds (user + system) of one process, from /proc/<pid>/stat.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold blanks or parentheses, so fields
    // are counted from the last closing one.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Skipping the parenthesis and the blank after it leaves the third field of the line first,
    // which is why the loop counts from 3. Fields 14 and 15 are user and system time in clock
    // ticks: 250 ticks at 100 per second are 2.5 s.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Starts args[0] with its input and output redirected and its error output dropped. posix_spawn
// does not search PATH, so args[0] must be a path. The output file is emptied at each start.
// Returns -1 on failure; otherwise the caller has to reap the child.
pid_t Spawn(const std::vector<std::string>& args, const std::string& in, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // argv needs writable character pointers, so they point into a copy that lives until the spawn
    // has returned.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& arg : copy) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The memory of a process and all its descendants, sampled until it ends.
class TreeMemory {
public:
    explicit TreeMemory(pid_t root) : m_root(root), m_thread([this] { Sample(); }) {}
    ~TreeMemory() { Stop(); }
    // May be called more than once, as the destructor calls it again. The peaks are plain fields
    // written by the sampling thread, so read them only after this has joined it.
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    long PeakPssKb() const { return m_peakPss; }
    long PeakRssKb() const { return m_peakRss; }
    std::size_t PeakProcesses() const { return m_peakProcesses; }

private:
    void Sample() {
        while (!m_stop) {
            long pss = 0, rss = 0;
            std::size_t processes = 0;
            // Walks the process tree from the root with a stack, afresh in every sweep, because
            // children come and go. A process that vanishes on the way yields empty text and adds
            // nothing.
            std::vector<pid_t> pending = {m_root};
            while (!pending.empty()) {
                const pid_t pid = pending.back();
                pending.pop_back();
                const std::string rollup =
                    ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
                if (!rollup.empty()) {
                    pss += FieldKb(rollup, "Pss");
                    rss += FieldKb(rollup, "Rss");
                    ++processes;
                }
                for (const pid_t child : ChildrenOf(pid)) {
                    pending.push_back(child);
                }
            }
            // The peaks are of sums over one sweep, not sums of each process's own peak. Each
            // figure keeps its own maximum, so the three may come from different sweeps.
            m_peakPss = std::max(m_peakPss, pss);
            m_peakRss = std::max(m_peakRss, rss);
            m_peakProcesses = std::max(m_peakProcesses, processes);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    pid_t m_root;
    std::atomic<bool> m_stop{false};
    long m_peakPss = 0;
    long m_peakRss = 0;
    std::size_t m_peakProcesses = 0;
    // Declared last because members are initialised in this order: the thread starts sampling at
    // once and needs the root, the stop flag and the peaks already set.
    std::thread m_thread;
};

struct RunFigures {
    double seconds = 0;
    double toolCpu = 0;  // user + system of every process of the run
    long peakPssKb = 0;
    // Pages shared between processes count once in each of them here, while the proportional
    // figure divides them among their users. The gap between the two grows with the number of
    // processes.
    long peakRssKb = 0;
    std::size_t peakProcesses = 0;
    double simulatorCpu = 0;
    int exitStatus = -1;
    std::string output;
};

// Runs `args` to its end with memory sampling; the simulator's CPU time is
// taken before and after.
RunFigures MeasureOnce(const std::vector<std::string>& args, const std::string& in, pid_t simulator,
                       const std::string& dir) {
    RunFigures figures;
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const double simulatorBefore = CpuSeconds(simulator);
    const std::string out = dir + "/out.txt";
    const auto start = Clock::now();
    const pid_t pid = Spawn(args, in, out);
    {
        TreeMemory memory(pid);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Taken before the sampler is stopped, as joining it can wait out its 2 ms sleep and would
        // lengthen the measured time.
        figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        memory.Stop();
        // A run ended by a signal has no exit code and is recorded as -1.
        figures.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        figures.peakPssKb = memory.PeakPssKb();
        figures.peakRssKb = memory.PeakRssKb();
        figures.peakProcesses = memory.PeakProcesses();
    }
    figures.simulatorCpu = CpuSeconds(simulator) - simulatorBefore;
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    // The children's total covers only processes that have been waited for, including descendants
    // their own parents reaped, so the difference belongs to this run. Going from 1.2 s user and
    // 0.3 s system to 1.7 s and 0.4 s gives 0.6 s.
    figures.toolCpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                      seconds(before.ru_stime);
    figures.output = ReadFile(out);
    return figures;
}

// The run with the median wall time of `repeat`, with the highest memory
// peak of them all (a short run can fall between two samples).
RunFigures Measure(const std::vector<std::string>& args, const std::string& in, pid_t simulator,
                   const std::string& dir, int repeat) {
    std::vector<RunFigures> runs;
    long peakPss = 0, peakRss = 0;
    std::size_t peakProcesses = 0;
    for (int i = 0; i < repeat; ++i) {
        runs.push_back(MeasureOnce(args, in, simulator, dir));
        peakPss = std::max(peakPss, runs.back().peakPssKb);
        peakRss = std::max(peakRss, runs.back().peakRssKb);
        peakProcesses = std::max(peakProcesses, runs.back().peakProcesses);
    }
    std::sort(runs.begin(), runs.end(),
              [](const RunFigures& a, const RunFigures& b) { return a.seconds < b.seconds; });
    // With 3 runs this is index 1, the middle one; with an even number it is the slower of the
    // middle two. `repeat` must be at least 1, which Main ensures. CPU times and output stay those
    // of this run.
    RunFigures median = runs[runs.size() / 2];
    median.peakPssKb = peakPss;
    median.peakRssKb = peakRss;
    median.peakProcesses = peakProcesses;
    return median;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class Simulators {
public:
    bool Start(std::size_t routers, int delayMs) {
        // --quiet-save: the tool's own pace, without the second of silence
        // a save message before the prompt needs.
        std::vector<std::string> args = {kRouterSim, "--quiet-save", "--reply-delay-ms",
                                         std::to_string(delayMs)};
        for (std::size_t i = 0; i < routers; ++i) {
            args.insert(args.end(), {"--listen", Address(i) + ":23"});
        }
        m_out = "/tmp/kestrel-bench-routersim-" + std::to_string(::getpid()) + ".txt";
        m_pid = Spawn(args, "/dev/null", m_out);
        // Polls the simulator's output every 10 ms, for about 10 s at most, until it has reported
        // as many listeners as were asked for. Without this wait the first run could connect too
        // early.
        for (int i = 0; i < 1000; ++i) {
            if (Count(ReadFile(m_out), "listening on") == routers) {
                return true;
            }
            int status = 0;
            // Notices a simulator that ended early, and reaps it, so Stop will not signal its pid.
            // If the spawn itself failed, m_pid is -1 and there is no child to wait for; waitpid
            // then returns -1 as well, and the same test reports the failure.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Stop() {
        // The check matters: kill with pid -1 would signal every process the user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        ::unlink(m_out.c_str());
    }
    pid_t Pid() const { return m_pid; }
    // Reads the highest resident size so far, not the current one, and needs the process still
    // running. The added newline lets FieldKb find a field on the first line too.
    long RssKb() const {
        return FieldKb("\n" + ReadFile("/proc/" + std::to_string(m_pid) + "/status"), "VmHWM");
    }
    long Threads() const {
        return FieldKb("\n" + ReadFile("/proc/" + std::to_string(m_pid) + "/status"), "Threads");
    }

private:
    pid_t m_pid = -1;
    std::string m_out;
};

// Time per router is wall time divided by the list length, not how long one job takes: 100 routers
// in 2.5 s show 25 ms even if each took longer in parallel. The simulator's share works likewise:
// 0.4 s of CPU in a 2 s run is 20% of a core.
void PrintRow(const char* how, std::size_t routers, int jobs, int delay, const RunFigures& f,
              std::size_t ok) {
    std::printf(
        "| %-9s | %5zu | %4d | %3d ms | %8.3f s | %8.2f ms | %6.0f ms | %7.1f MB | %7.1f MB "
        "| %4zu | %6.0f ms (%3.0f%% of a core) | %zu/%zu |\n",
        how, routers, jobs, delay, f.seconds, f.seconds * 1000.0 / routers, f.toolCpu * 1000,
        f.peakPssKb / 1024.0, f.peakRssKb / 1024.0, f.peakProcesses, f.simulatorCpu * 1000,
        f.seconds > 0 ? 100.0 * f.simulatorCpu / f.seconds : 0.0, ok, routers);
    // Shows each row as soon as it is measured, even when the output goes to a file or pipe.
    std::fflush(stdout);
}

}  // namespace

int Main(int argc, char** argv) {
    std::vector<int> counts = {1, 10, 100, 300, 1000};
    std::vector<int> delays = {0, 50};
    int maxJobs = 100;
    int repeat = 3;
    // Options are read in pairs with their values; an unknown pair is skipped, and so is a last
    // option without a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--routers") {
            counts = ParseList(argv[i + 1]);
        } else if (option == "--delays") {
            delays = ParseList(argv[i + 1]);
        } else if (option == "--jobs") {
            maxJobs = std::atoi(argv[i + 1]);
        } else if (option == "--repeat") {
            repeat = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    // One simulator serves every list length of a delay, so it needs as many addresses as the
    // longest list; shorter lists use the first of them.
    const std::size_t most =
        static_cast<std::size_t>(*std::max_element(counts.begin(), counts.end()));
    char dirTemplate[] = "/tmp/kestrel-bench-batch-XXXXXX";
    const std::string dir = ::mkdtemp(dirTemplate);
    const std::string passwords = dir + "/passwords";
    WriteFile(passwords, "demo-login\ndemo-admin\n");
    ::chmod(passwords.c_str(), 0600);

    std::printf(
        "| how | routers | jobs | delay | wall | per router | tool CPU | peak PSS | "
        "peak RSS sum | processes | simulator CPU | OK |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const int delay : delays) {
        Simulators simulators;
        if (!simulators.Start(most, delay)) {
            std::cerr << "kestrel_bench_batch: the simulator did not start (port 23 needs root "
                         "or scripts/in-netns.sh)\n";
            return 1;
        }
        for (const int count : counts) {
            const std::size_t routers = static_cast<std::size_t>(count);
            const int jobs = std::min(count, maxJobs);
            std::string inventory = "address,httpd,upnp\n";
            std::string lines;
            for (std::size_t i = 0; i < routers; ++i) {
                // Alternating by 2 and by 3 gives a pattern that repeats every six routers and
                // includes all four on/off combinations. Both input files are built from the same
                // values, so the two ways do the same work.
                const char* httpd = i % 2 == 0 ? "on" : "off";
                const char* upnp = i % 3 == 0 ? "on" : "off";
                inventory += Address(i) + "," + httpd + "," + upnp + "\n";
                lines += "--address " + Address(i) + " --httpd " + httpd + " --upnp " + upnp + "\n";
            }
            WriteFile(dir + "/inventory.csv", inventory);
            WriteFile(dir + "/xargs.txt", lines);

            const RunFigures batch = Measure({kCli, "--inventory", dir + "/inventory.csv", "--jobs",
                                              std::to_string(jobs), "--password-file", passwords},
                                             "/dev/null", simulators.Pid(), dir, repeat);
            PrintRow("inventory", routers, jobs, delay, batch, Count(batch.output, " OK\n"));
            // With -L 1, xargs starts one process of the tool for each line of its input, adding
            // that line's words to the fixed arguments.
            const RunFigures xargs = Measure({"/usr/bin/xargs", "-P", std::to_string(jobs), "-L",
                                              "1", kCli, "--password-file", passwords, "--json"},
                                             dir + "/xargs.txt", simulators.Pid(), dir, repeat);
            PrintRow("xargs -P", routers, jobs, delay, xargs, Count(xargs.output, "\"ok\":true"));
        }
        // Has to come before Stop, since both figures are read from the /proc entry of the running
        // simulator.
        std::printf(
            "| simulator | %zu routers, %d ms delay: peak resident %.1f MB, %ld threads "
            "at the end |\n",
            most, delay, simulators.RssKb() / 1024.0, simulators.Threads());
        // Waits for the process to end, which frees the addresses that the simulator for the next
        // delay binds again.
        simulators.Stop();
    }
    // rmdir removes only an empty directory, so every file made in it goes first.
    std::remove((dir + "/inventory.csv").c_str());
    std::remove((dir + "/xargs.txt").c_str());
    std::remove((dir + "/out.txt").c_str());
    std::remove(passwords.c_str());
    ::rmdir(dir.c_str());
    return 0;
}

}  // namespace kestrel

int main(int argc, char** argv) {
    return kestrel::Main(argc, argv);
}
