/*
 * Detaches the process from the system's mounts and network, then replaces single files by bind
 * mounts. EnterPrivateNamespace has to succeed before MountFileOver is called, or the bind mount
 * would land in the mounts shared with other processes.
 */
#include "PrivateNamespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "LoopbackInterface.h"

namespace kestrel {

std::string EnterPrivateNamespace() {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return std::string("cannot make a mount and network namespace: ") + std::strerror(errno);
    }
    // A new mount namespace can inherit shared propagation; without this recursive change, later
    // mounts could spread back to the original namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    if (!BringLoopbackUp()) {
        return "cannot bring lo up";
    }
    return "";
}

std::string MountFileOver(const char* target, const std::string& content) {
    char path[] = "/tmp/kestrel-mount-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        return std::string("cannot write a file for ") + target;
    }
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    const bool mounted = written && ::mount(path, target, nullptr, MS_BIND, nullptr) == 0;
    // Saved before unlink, which may overwrite errno.
    const int mountError = errno;
    ::unlink(path);  // the bind mount keeps the file itself
    return mounted ? ""
                   : std::string("cannot bind-mount ") + target + ": " + std::strerror(mountError);
}

}  // namespace kestrel
