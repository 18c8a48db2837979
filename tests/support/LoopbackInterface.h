#pragma once

namespace kestrel {

// Brings the loopback interface up, as a new network namespace has it down;
// false when the system refused.
bool BringLoopbackUp();

}  // namespace kestrel
