// The host lookup's system part on Windows: getaddrinfo on a detached thread,
// its end signalled by an event, whose handle the message loop watches (its
// waiter waits on it, see common/win32/NativeQueue.h).
#include "CHostLookup.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Winsock.h"

namespace kestrel {

// The lookup thread calls Winsock, which is started here, before the thread.
bool CHostLookup::OpenReadyHandle(WatchedHandle::Value* ready) {
    if (!Winsock::Startup()) {
        return false;
    }
    // Manual reset: stays signalled once finished.
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        return false;
    }
    *ready = reinterpret_cast<WatchedHandle::Value>(event);
    return true;
}

void CHostLookup::SignalReady(WatchedHandle::Value ready) {
    ::SetEvent(reinterpret_cast<HANDLE>(ready));
}

void CHostLookup::CloseReadyHandle(WatchedHandle::Value ready) {
    ::CloseHandle(reinterpret_cast<HANDLE>(ready));
}

CLookupOutcome CHostLookup::LookUp(const std::string& hostName) {
    std::vector<std::uint32_t> found;
    if (Winsock::LookUp(hostName.c_str(), &found)) {
        std::vector<Ipv4Address> addresses;
        for (const std::uint32_t address : found) {
            addresses.push_back(Ipv4Address{address});
        }
        return CLookupOutcome::Found(std::move(addresses));
    }
    return Winsock::HasIpv6Address(hostName.c_str()) ? CLookupOutcome::OnlyIpv6()
                                                     : CLookupOutcome::NotFound();
}

bool CHostLookup::StartDetached(std::function<void()> job) {
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace kestrel
