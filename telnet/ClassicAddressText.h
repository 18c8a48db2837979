#pragma once

namespace kestrel {

// True when the system's C library would read the text as an IPv4 address
// in one of the classic forms (a.b.c.d, a.b.c, a.b, a; each part decimal,
// octal with a leading 0 or hexadecimal with 0x), as inet_aton does. The
// address rules refuse such text when it is not four decimal numbers, since
// it names another address than the one the user sees. Each system answers
// in its own way (posix/, win32/).
bool ReadsAsClassicAddress(const char* text);

}  // namespace kestrel
