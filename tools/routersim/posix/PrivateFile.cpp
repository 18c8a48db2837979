/*
 * Opens a file for appending; one it creates is readable and writable by its owner only.
 */
#include "routersim/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrel {

int OpenPrivateFileForAppend(const char* path) {
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

}  // namespace kestrel
