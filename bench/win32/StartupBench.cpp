// kestrel.exe's start-up on Windows, measured in process: from the creation
// of the process to the main dialog painted on the screen, the way the
// program starts (the application object, its modal main dialog on the
// Win32 window system). The dialog is closed once it has been painted.
// Prints the milliseconds and the working set at that moment.
#include <cstdio>

#include "CMessageLoop.h"
#include "CToolApp.h"
#include "CWin32WindowSystem.h"
#include "NativeWindows.h"

#include <psapi.h>

namespace kestrel {

namespace {

double MsSinceProcessCreation() {
    FILETIME created, exited, kernel, user, now;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    ::GetSystemTimePreciseAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(now) - ticks(created)) / 10000.0;  // 100 ns units
}

}  // namespace

int Main() {
    CWin32WindowSystem windowSystem;
    double paintedMs = -1;
    windowSystem.SetDialogObserver([&](HWND dialog, bool) {
        if (paintedMs >= 0) {
            return;
        }
        auto* window = static_cast<::HWND>(windowSystem.NativeWindow(dialog));
        // Paints now, the controls included, instead of when the queue runs empty.
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        ::GdiFlush();
        paintedMs = MsSinceProcessCreation();
        ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    CToolApp tool(windowSystem);
    tool.InitInstance();
    PROCESS_MEMORY_COUNTERS memory{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
    std::printf("first painted dialog %.1f ms after process creation, working set %.1f MB\n",
                paintedMs, static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0));
    return paintedMs >= 0 ? 0 : 1;
}

}  // namespace kestrel

int main() {
    return kestrel::Main();
}
