// The test address on Windows, run under Wine: every Wine prefix numbers its
// processes from the same small ids, so the test programs of two prefixes
// running at once (the window tests have prefixes of their own) would get
// the same address and fight over its port 23. The prefix's path goes into
// the address beside the process id.
#include "TestAddress.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrel {

namespace {

unsigned long PrefixHash() {
    wchar_t prefix[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, 1024);
    unsigned long hash = 2166136261u;  // FNV-1a
    for (DWORD i = 0; i < length && i < 1024; ++i) {
        hash = (hash ^ prefix[i]) * 16777619u;
    }
    return hash;
}

}  // namespace

std::string TestLoopbackAddress(int n) {
    // Ids are multiples of four and stay below 0x4000 under Wine: 12 bits;
    // 10 bits of the prefix, 2 for n.
    const unsigned long pid = (::GetCurrentProcessId() >> 2) & 0xFFFu;
    const unsigned long value = ((PrefixHash() & 0x3FFu) << 14) | (pid << 2) |
                                (static_cast<unsigned long>(n) & 3u);
    const unsigned long a = 1 + ((value >> 16) & 0xFF) % 254;
    const unsigned long b = (value >> 8) & 0xFF;
    const unsigned long c = value & 0xFF;
    return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

}  // namespace kestrel
