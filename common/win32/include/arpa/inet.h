#pragma once

// inet_aton for Windows, which has no <arpa/inet.h>: the classic IPv4 text
// forms (a.b.c.d, a.b.c, a.b, a; each part decimal, octal with a leading 0
// or hexadecimal with 0x), as the C library of the other systems reads
// them. The shared address rules use it to know which text such a library
// would take for an address. Implemented in common/win32/Inet.cpp.

#include <netinet/in.h>

int inet_aton(const char* text, in_addr* address);
