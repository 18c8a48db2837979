#pragma once

namespace kestrel {

// True when the open file is a regular file that users other than its
// owner may read; *mode then gets its permission bits, for the warning.
// Each system answers in its own way (posix/, win32/).
bool OthersCanRead(int fd, unsigned* mode);

}  // namespace kestrel
