// The tool on the screen: how long from starting the program to the first
// painted main dialog, how much memory it holds then, and how the message
// loop's Qt waiter wakes and idles. Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another.
//
// The whole start-up is measured in a child process (this program run again
// with --first-paint-child), so the figures include loading Qt, its fonts
// and the dialog, and the memory is that of the tool alone.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "CMainDlg.h"
#include "CMessageLoop.h"
#include "CQtDialogWindow.h"
#include "CQtWaiter.h"
#include "CQtWindowSystem.h"
#include "CWinApp.h"

extern char** environ;

namespace kestrel {

namespace {

constexpr const char* kChildFlag = "--first-paint-child";

// Resident memory of this process in KiB, from /proc.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Tells when a widget has painted for the first time, and wakes the message
// loop, which knows nothing of Qt's paint events.
class FirstPaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            PostMessage(0, WM_NULL, 0, 0);
        }
        return QObject::eventFilter(watched, event);
    }
};

// Creates and shows the main dialog as the program does, and runs the
// message loop until it has painted.
void ShowMainDialogUntilPainted(CQtWindowSystem& windowSystem) {
    CWinApp app(windowSystem);
    CMainDlg dialog;
    app.m_pMainWnd = &dialog;
    dialog.Create();
    FirstPaintWatch watch;
    windowSystem.Window(dialog.GetSafeHwnd())->installEventFilter(&watch);
    windowSystem.ShowDialogWindow(dialog.GetSafeHwnd(), true);
    CMessageLoop& loop = CMessageLoop::Current();
    while (!watch.painted) {
        loop.PumpMessage();
    }
    app.m_pMainWnd = nullptr;
}

int RunFirstPaintChild(int argc, char** argv) {
    QApplication application(argc, argv);
    CQtWindowSystem windowSystem;
    ShowMainDialogUntilPainted(windowSystem);
    std::printf("%ld\n", ResidentKiB());
    std::fflush(stdout);
    return 0;
}

// Starts the child, waits for its report; returns the resident KiB it
// reported, -1 on failure.
long RunChildOnce() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char self[] = "/proc/self/exe";
    char flag[32];
    std::snprintf(flag, sizeof flag, "%s", kChildFlag);
    char* childArgv[] = {self, flag, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, childArgv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    long rss = -1;
    if (spawned == 0) {
        char line[64] = {};
        const ssize_t got = ::read(fds[0], line, sizeof line - 1);
        if (got > 0) {
            rss = std::strtol(line, nullptr, 10);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(fds[0]);
    return rss;
}

void BM_ProgramStartToFirstPaint(benchmark::State& state) {
    long rss = 0;
    for (auto _ : state) {
        rss = RunChildOnce();
        if (rss < 0) {
            state.SkipWithError("the child did not report");
            return;
        }
    }
    state.counters["rss_kib"] = static_cast<double>(rss);
    state.SetLabel(QApplication::platformName().toStdString());
}
BENCHMARK(BM_ProgramStartToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// With Qt already running: the dialog built from its template, initialised
// and painted once.
void BM_DialogCreateToFirstPaint(benchmark::State& state) {
    CQtWindowSystem windowSystem;
    for (auto _ : state) {
        ShowMainDialogUntilPainted(windowSystem);
    }
}
BENCHMARK(BM_DialogCreateToFirstPaint)->Unit(benchmark::kMicrosecond)->UseRealTime();

// From a write on a watched descriptor by another thread to the return of
// the blocked wait.
void BM_WaiterWakesOnDescriptor(benchmark::State& state) {
    CQtWaiter waiter;
    int fds[2];
    if (::pipe(fds) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    const WatchedHandle watched[] = {{fds[0], WatchedHandle::kReadable, 0}};
    for (auto _ : state) {
        std::chrono::steady_clock::time_point written;
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            written = std::chrono::steady_clock::now();
            (void)!::write(fds[1], "x", 1);
        });
        waiter.Wait(watched, -1);
        const auto woken = std::chrono::steady_clock::now();
        writer.join();
        char byte;
        (void)!::read(fds[0], &byte, 1);
        state.SetIterationTime(std::chrono::duration<double>(woken - written).count());
    }
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_WaiterWakesOnDescriptor)->Unit(benchmark::kMicrosecond)->UseManualTime();

// A wait on a silent descriptor until a 50 ms deadline: the CPU column is
// what idling costs.
void BM_WaiterIdles(benchmark::State& state) {
    CQtWaiter waiter;
    int fds[2];
    if (::pipe(fds) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    const WatchedHandle watched[] = {{fds[0], WatchedHandle::kReadable, 0}};
    for (auto _ : state) {
        waiter.Wait(watched, 50);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_WaiterIdles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int Main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) {
        return RunFirstPaintChild(argc, argv);
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kestrel

int main(int argc, char** argv) {
    return kestrel::Main(argc, argv);
}
