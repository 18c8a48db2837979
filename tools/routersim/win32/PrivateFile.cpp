#include "routersim/PrivateFile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace kestrel {

// Windows grants access by access control lists; the C library's mode only
// makes a new file read-only or not. Bytes are written as they are (no
// newline translation), and the handle is not inherited.
int OpenPrivateFileForAppend(const char* path) {
    return ::_open(path, _O_WRONLY | _O_APPEND | _O_CREAT | _O_NOINHERIT | _O_BINARY,
                   _S_IREAD | _S_IWRITE);
}

}  // namespace kestrel
