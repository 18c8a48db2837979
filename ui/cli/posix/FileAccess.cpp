#include "FileAccess.h"

#include <sys/stat.h>

namespace kestrel {

bool OthersCanRead(int fd, unsigned* mode) {
    struct stat status {};
    // A pipe or failed fstat gives false too, leaving `*mode` untouched.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & (S_IRGRP | S_IROTH)) == 0) {
        return false;
    }
    *mode = static_cast<unsigned>(status.st_mode & 07777);
    return true;
}

}  // namespace kestrel
