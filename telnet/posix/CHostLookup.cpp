#include "CHostLookup.h"

#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>

// What the lookup thread and the object share. The last of the two to let
// go frees it and closes the descriptor, so the thread never writes to a
// descriptor that has been closed (and perhaps reused) by the loop's side.
struct CHostLookup::Shared {
    explicit Shared(std::string name) : hostName(std::move(name)) {}
    ~Shared() {
        if (readyFd >= 0) {
            ::close(readyFd);
        }
    }

    const std::string hostName;
    int readyFd = -1;
    mutable std::mutex mutex;
    bool finished = false;  // guarded by mutex
    bool found = false;     // guarded by mutex
    Ipv4Address address{};  // guarded by mutex
};

namespace {

bool LookUp(const std::string& hostName, Ipv4Address* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address->value = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return true;
}

// The thread owns one reference, handed over as a heap pointer.
void* LookupThread(void* argument) {
    std::unique_ptr<std::shared_ptr<CHostLookup::Shared>> handed(
        static_cast<std::shared_ptr<CHostLookup::Shared>*>(argument));
    CHostLookup::Shared& shared = **handed;
    Ipv4Address address{};
    const bool found = LookUp(shared.hostName, &address);
    {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.finished = true;
        shared.found = found;
        shared.address = address;
    }
    const std::uint64_t one = 1;
    // Writing to an eventfd fails only when its counter would overflow,
    // which one write per lookup cannot make happen.
    [[maybe_unused]] const ssize_t written = ::write(shared.readyFd, &one, sizeof one);
    return nullptr;
}

}  // namespace

std::unique_ptr<CHostLookup> CHostLookup::Start(const char* hostName) {
    auto shared = std::make_shared<Shared>(hostName);
    shared->readyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared->readyFd < 0) {
        return nullptr;
    }
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        return nullptr;
    }
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* handed = new std::shared_ptr<Shared>(shared);
    // The thread takes no signals: they stay with the loop's thread, whose
    // handlers (a terminal's, say) expect them there.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    const int started = ::pthread_create(&thread, &attributes, LookupThread, handed);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (started != 0) {
        delete handed;
        return nullptr;
    }
    return std::unique_ptr<CHostLookup>(new CHostLookup(std::move(shared)));
}

CHostLookup::CHostLookup(std::shared_ptr<Shared> shared) : m_pShared(std::move(shared)) {}

CHostLookup::~CHostLookup() = default;

WatchedHandle::Value CHostLookup::ReadyHandle() const {
    return m_pShared->readyFd;
}

bool CHostLookup::Finished() const {
    const std::lock_guard<std::mutex> lock(m_pShared->mutex);
    return m_pShared->finished;
}

bool CHostLookup::Result(Ipv4Address* address) const {
    const std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (!m_pShared->finished || !m_pShared->found) {
        return false;
    }
    *address = m_pShared->address;
    return true;
}
