// The host-name lookup on Windows: getaddrinfo on a thread of its own, its
// end signalled by an event, whose handle the message loop watches (its
// waiter waits on it, see common/win32/NativeQueue.h).
#include "CHostLookup.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Winsock.h"

// What the lookup thread and the object share; the last of the two to let
// go frees it and closes the event.
struct CHostLookup::Shared {
    explicit Shared(std::string name) : hostName(std::move(name)) {}
    ~Shared() {
        if (ready != nullptr) {
            ::CloseHandle(ready);
        }
    }

    const std::string hostName;
    HANDLE ready = nullptr;  // manual reset: stays signalled once finished
    mutable std::mutex mutex;
    bool finished = false;  // guarded by mutex
    bool found = false;     // guarded by mutex
    Ipv4Address address{};  // guarded by mutex
};

std::unique_ptr<CHostLookup> CHostLookup::Start(const char* hostName) {
    if (!Winsock::Startup()) {
        return nullptr;
    }
    auto shared = std::make_shared<Shared>(hostName);
    shared->ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (shared->ready == nullptr) {
        return nullptr;
    }
    try {
        std::thread([shared] {
            std::uint32_t address = 0;
            const bool found = Winsock::LookUp(shared->hostName.c_str(), &address);
            {
                const std::lock_guard<std::mutex> lock(shared->mutex);
                shared->finished = true;
                shared->found = found;
                shared->address.value = address;
            }
            ::SetEvent(shared->ready);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::unique_ptr<CHostLookup>(new CHostLookup(std::move(shared)));
}

CHostLookup::CHostLookup(std::shared_ptr<Shared> shared) : m_pShared(std::move(shared)) {}

CHostLookup::~CHostLookup() = default;

WatchedHandle::Value CHostLookup::ReadyHandle() const {
    return reinterpret_cast<WatchedHandle::Value>(m_pShared->ready);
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
