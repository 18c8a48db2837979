// Windows: the C library's open takes the name in the ANSI code page, which
// cannot name every file (nor, read as UTF-8, any file with a Japanese
// name); _wopen takes the UTF-16 name.
#include "CInputFile.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "WideText.h"

namespace kestrel {

int CInputFile::Open(const std::string& utf8Path) {
    const std::optional<std::wstring> wide = WideFromValidUtf8(utf8Path);
    if (!wide) {
        errno = ENOENT;
        return -1;
    }
    return ::_wopen(wide->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

long CInputFile::Read(int fd, char* buffer, std::size_t size) {
    return ::_read(fd, buffer, static_cast<unsigned>(size));
}

void CInputFile::Close(int fd) {
    ::_close(fd);
}

bool CInputFile::IsTerminal(int fd) {
    // _isatty answers with the descriptor's device flag, not 1, for a console.
    return ::_isatty(fd) != 0;
}

}  // namespace kestrel
