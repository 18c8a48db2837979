// The host lookup's system part on POSIX: getaddrinfo on a detached POSIX
// thread that takes no signals, its end told through an eventfd.
#include "CHostLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

// The thread owns the job, handed over as a heap pointer.
void* RunJob(void* argument) {
    const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(argument));
    (*job)();
    return nullptr;
}

}  // namespace

bool CHostLookup::OpenReadyHandle(WatchedHandle::Value* ready) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    *ready = fd;
    return true;
}

void CHostLookup::SignalReady(WatchedHandle::Value ready) {
    const std::uint64_t one = 1;
    // Writing to an eventfd fails only when its counter would overflow,
    // which one write per lookup cannot make happen.
    [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(ready), &one, sizeof one);
}

void CHostLookup::CloseReadyHandle(WatchedHandle::Value ready) {
    ::close(static_cast<int>(ready));
}

namespace {

// Every IPv4 address of the list, in its order, each once (/etc/hosts may
// name an address twice).
std::vector<Ipv4Address> Ipv4Addresses(const addrinfo* found) {
    std::vector<Ipv4Address> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        const Ipv4Address address{
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr)};
        const bool seen = std::any_of(addresses.begin(), addresses.end(), [&](Ipv4Address known) {
            return known.value == address.value;
        });
        if (!seen) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

}  // namespace

// The IPv6 question is asked only when the IPv4 one found nothing, so a
// name with an IPv4 address is looked up as before (one A query).
CLookupOutcome CHostLookup::LookUp(const std::string& hostName) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
        std::vector<Ipv4Address> addresses = Ipv4Addresses(found);
        ::freeaddrinfo(found);
        return CLookupOutcome::Found(std::move(addresses));
    }
    hints.ai_family = AF_INET6;
    found = nullptr;
    if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
        ::freeaddrinfo(found);
        return CLookupOutcome::OnlyIpv6();
    }
    return CLookupOutcome::NotFound();
}

bool CHostLookup::StartDetached(std::function<void()> job) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        return false;
    }
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* handed = new std::function<void()>(std::move(job));
    // The thread takes no signals: they stay with the loop's thread, whose
    // handlers (a terminal's, say) expect them there.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    const int started = ::pthread_create(&thread, &attributes, RunJob, handed);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (started != 0) {
        delete handed;
        return false;
    }
    return true;
}

}  // namespace kestrel
