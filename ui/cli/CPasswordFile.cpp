#include "CPasswordFile.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include "CSecretText.h"

namespace {

// Closes a descriptor this reader opened; standard input stays open.
class DescriptorCloser {
public:
    explicit DescriptorCloser(int fd) : m_fd(fd) {}
    ~DescriptorCloser() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    DescriptorCloser(const DescriptorCloser&) = delete;
    DescriptorCloser& operator=(const DescriptorCloser&) = delete;

private:
    int m_fd;
};

}  // namespace

bool CPasswordFile::Read(const std::string& path, CSecretText& login, CSecretText& admin,
                         std::string& error) {
    if (path == "-") {
        return ReadDescriptor(STDIN_FILENO, login, admin, error);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the password file " + path + ": " + ::strerror(errno);
        return false;
    }
    DescriptorCloser closer(fd);
    return ReadDescriptor(fd, login, admin, error);
}

bool CPasswordFile::ReadDescriptor(int fd, CSecretText& login, CSecretText& admin,
                                   std::string& error) {
    CSecretText* lines[] = {&login, &admin};
    std::size_t complete = 0;
    bool lineStarted = false;
    char chunk[kChunkSize];
    bool ok = true;
    while (complete < 2) {
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::string("cannot read the password file: ") + ::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) {
            // The last line may end with the input instead of a line feed.
            complete += lineStarted ? 1 : 0;
            break;
        }
        for (ssize_t i = 0; i < got && complete < 2; ++i) {
            CSecretText& line = *lines[complete];
            if (chunk[i] == '\n') {
                line.RemoveTrailing('\r');
                ++complete;
                lineStarted = false;
            } else {
                line.Append(chunk[i]);
                lineStarted = true;
            }
        }
    }
    explicit_bzero(chunk, sizeof(chunk));
    if (ok && complete < 2) {
        error =
            "the password file needs two lines: the login password, then the administrator "
            "password";
        ok = false;
    }
    if (!ok) {
        login.Wipe();
        admin.Wipe();
    }
    return ok;
}
