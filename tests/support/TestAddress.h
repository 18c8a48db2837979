#pragma once

#include <string>

namespace kestrel {

// A loopback address (127.a.b.c) that no other test process uses at the same
// time, so tests can bind port 23 on it and run in parallel. It is derived
// from the process id; `n` (0..3) gives further distinct addresses to a test
// that needs more than one peer.
std::string TestLoopbackAddress(int n = 0);

}  // namespace kestrel
