/*
 * Puts given content in a uniquely named file under /tmp, closed before the constructor returns,
 * so a test can pass its path to another process.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace kestrel {

// A file with the given content that is removed with the test.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        // mkstemp overwrites the X's in place, so this must be a writable array.
        char path[] = "/tmp/kestrel-cli-test-XXXXXX";
        const int fd = ::mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        ::close(fd);
        m_path = path;
    }
    ~TempFile() { ::unlink(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace kestrel
