#include "FileAccess.h"

namespace kestrel {

// Windows grants access by access control lists, and its C library reports
// every file it can write as readable and writable by all (0666). So no
// mode bit says whether others may read a file, and there is nothing to
// warn of.
bool OthersCanRead(int, unsigned*) {
    return false;
}

}  // namespace kestrel
