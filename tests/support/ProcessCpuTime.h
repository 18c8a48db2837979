#pragma once

namespace kestrel {

// The CPU time this process has used so far, user and system, in seconds:
// for the tests that show a wait blocks instead of spinning. CPU time, not
// elapsed time, so a slow or loaded machine does not make them fail.
double ProcessCpuSeconds();

}  // namespace kestrel
