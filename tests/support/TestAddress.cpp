#include "TestAddress.h"

#include <unistd.h>

namespace kestrel {

std::string TestLoopbackAddress(int n) {
    // Two bits for n, 22 for the process id (Linux's largest pid_max): the
    // address is unique among the processes running now. The first byte
    // after 127 stays in 1..254, which keeps clear of 127.0.0.x (the demo's
    // 127.0.0.1) and of the broadcast address 127.255.255.255.
    const unsigned long pid = static_cast<unsigned long>(::getpid()) & 0x3FFFFFu;
    const unsigned long value = (pid << 2) | (static_cast<unsigned long>(n) & 3u);
    const unsigned long a = 1 + ((value >> 16) & 0xFF) % 254;
    const unsigned long b = (value >> 8) & 0xFF;
    const unsigned long c = value & 0xFF;
    return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

}  // namespace kestrel
