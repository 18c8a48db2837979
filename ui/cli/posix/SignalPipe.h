#pragma once

namespace kestrel {

// The reading end of the self-pipe that CBatchSignals writes a byte to for
// each signal; the batch run's poll() watches it. -1 while not installed.
int BatchSignalPipe();

}  // namespace kestrel
