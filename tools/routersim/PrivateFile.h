#pragma once

namespace kestrel {

// Opens a file for appending, creating it readable and writable by its
// owner only (a transcript records the passwords typed); an existing file
// keeps the mode it was given. The descriptor is not inherited by child
// processes. -1 when it cannot be opened. Each system's call is its own
// (posix/, win32/).
int OpenPrivateFileForAppend(const char* path);

}  // namespace kestrel
