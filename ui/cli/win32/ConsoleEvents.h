#pragma once

namespace kestrel {

// The event (a HANDLE) that CBatchSignals sets whenever something has
// arrived; the batch run waits on it.
void* BatchSignalEvent();
// From any thread: a child has ended.
void NotifyChildEnded();

}  // namespace kestrel
