#include "CInputFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestrel {

int CInputFile::Open(const std::string& utf8Path) {
    return ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
}

long CInputFile::Read(int fd, char* buffer, std::size_t size) {
    return static_cast<long>(::read(fd, buffer, size));
}

void CInputFile::Close(int fd) {
    ::close(fd);
}

bool CInputFile::IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

}  // namespace kestrel
