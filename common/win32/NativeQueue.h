#pragma once

// The thread's native Windows message queue, as the message loop's waiters
// use it. Kept free of <windows.h> so that it can sit next to the loop's own
// names (HWND, MSG, ...), which mean our message targets, not native windows.
#include <span>
#include <vector>

#include "WatchedHandle.h"

namespace kestrel {

namespace NativeQueue {

// Looks at one native message before it is dispatched (a dialog's keyboard
// handling); returns true when it has handled the message. `nativeMsg`
// points to a native MSG.
using Filter = bool (*)(void* nativeMsg);

// Which native messages a wait takes off the queue. A wait that runs inside
// one of the system's modal loops (a menu, a window move, a message box)
// leaves the keyboard and mouse input to that loop, which is waiting for it
// further down the stack; posted messages (sockets, wake-ups), timers,
// sent messages and painting it takes.
enum class Take { Everything, AllButInput };

// Blocks until a native message of the kind `take` names arrives (or one has
// arrived since the last look), one of `handles` is signalled, or timeoutMs
// has passed (-1: no limit), then dispatches every such native message
// queued, each first offered to `filter` when it is given. `handles` are
// native HANDLEs.
void WaitAndDispatch(int timeoutMs, Filter filter, void* const* handles = nullptr,
                     unsigned handleCount = 0, Take take = Take::Everything);

// The native HANDLEs to wait on for the loop's watched handles: each one
// that wants to be told when it is readable, which for a waitable handle
// means signalled.
std::vector<void*> HandlesOf(std::span<const WatchedHandle> watched);

// Fills in which of the loop's watched handles are signalled now (readable),
// without waiting; true when one is.
bool ReportSignalled(std::span<WatchedHandle> watched);

// Dispatches the native messages of that kind queued now, without waiting.
void DispatchPending(Filter filter, Take take = Take::Everything);

}  // namespace NativeQueue

}  // namespace kestrel
