#pragma once

#include <string>

namespace kestrel {

// Opens a file the user named, for reading, not inherited by child
// processes. The name is UTF-8; on Windows the file is opened by its UTF-16
// name, so that a Japanese folder or file name is found. -1 with errno set
// when it cannot be opened.
class CInputFile {
public:
    static int Open(const std::string& utf8Path);
};

}  // namespace kestrel
