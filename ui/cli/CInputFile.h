#pragma once

#include <cstddef>
#include <string>

namespace kestrel {

// Opens a file the user named, for reading, not inherited by child
// processes. The name is UTF-8; on Windows the file is opened by its UTF-16
// name, so that a Japanese folder or file name is found. -1 with errno set
// when it cannot be opened.
class CInputFile {
public:
    static int Open(const std::string& utf8Path);
    // Up to `size` bytes of the open file: their count, 0 at its end, -1
    // with errno set when it cannot be read (EINTR included).
    static long Read(int fd, char* buffer, std::size_t size);
    static void Close(int fd);
    // True when the descriptor is a terminal (on Windows, a console).
    static bool IsTerminal(int fd);
};

}  // namespace kestrel
