// On Windows a crashing program writes no core file of its own. What is
// turned off here is the system's crash dialog, which would keep the
// process, and the passwords in its memory, alive until someone answers it.
// (The error reporting service's own dumps are off unless an administrator
// has configured LocalDumps.)
#include "CoreDumps.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrel {

bool TurnOffCoreDumps() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return true;
}

}  // namespace kestrel
