/*
 * Adds the kernel and user times that GetProcessTimes gives for the current process.
 */
#include "ProcessCpuTime.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrel {

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        // The 32-bit halves form one count: high 1, low 0 is 4294967296 units, about 429.5
        // seconds.
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               1e7;  // 100 ns units
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace kestrel
