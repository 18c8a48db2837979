#include "CInputFile.h"

#include <fcntl.h>

namespace kestrel {

int CInputFile::Open(const std::string& utf8Path) {
    return ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace kestrel
