#pragma once

// Brings the loopback interface up, as a new network namespace has it down;
// false when the system refused.
bool BringLoopbackUp();
