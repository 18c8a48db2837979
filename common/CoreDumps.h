#pragma once

namespace kestrel {

// Turns off core dumps for this process, for a program that holds
// passwords: a core file would keep them on disk. The process is also made
// non-dumpable, which keeps other processes of the same user from reading
// its memory (ptrace, /proc/<pid>/mem) and, unlike the core size limit,
// also holds when cores are piped to a crash handler. False when either
// call failed.
bool TurnOffCoreDumps();

}  // namespace kestrel
