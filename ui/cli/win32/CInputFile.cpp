// Windows: the C library's open takes the name in the ANSI code page, which
// cannot name every file (nor, read as UTF-8, any file with a Japanese
// name); _wopen takes the UTF-16 name.
#include "CInputFile.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int CInputFile::Open(const std::string& utf8Path) {
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(),
                                             static_cast<int>(utf8Path.size()), nullptr, 0);
    if (length <= 0 && !utf8Path.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8Path.data(), static_cast<int>(utf8Path.size()),
                          wide.data(), length);
    return ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
