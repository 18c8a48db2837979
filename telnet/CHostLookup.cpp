// What the host lookup does the same way on every system: the state its
// thread shares with the object, the lookup's finish, and the reading of its
// outcome. The thread, the ready handle and the lookup call are the
// system's own (posix/CHostLookup.cpp, win32/CHostLookup.cpp).
#include "CHostLookup.h"

#include <mutex>
#include <optional>

namespace kestrel {

// What the lookup thread and the object share. The last of the two to let
// go frees it and closes the ready handle, so the thread never signals a
// handle that has been closed (and perhaps reused) by the loop's side.
struct CHostLookup::Shared {
    explicit Shared(std::string name) : hostName(std::move(name)) {}
    ~Shared() {
        if (ready) {
            CloseReadyHandle(*ready);
        }
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const std::string hostName;
    std::optional<WatchedHandle::Value> ready;  // set before the thread starts
    mutable std::mutex mutex;
    CLookupOutcome outcome;  // guarded by mutex
};

std::unique_ptr<CHostLookup> CHostLookup::Start(const char* hostName) {
    auto shared = std::make_shared<Shared>(hostName);
    WatchedHandle::Value ready = 0;
    if (!OpenReadyHandle(&ready)) {
        return nullptr;
    }
    shared->ready = ready;
    if (!StartDetached([shared] { Run(*shared); })) {
        return nullptr;
    }
    return std::unique_ptr<CHostLookup>(new CHostLookup(std::move(shared)));
}

void CHostLookup::Run(Shared& shared) {
    const CLookupOutcome outcome = LookUp(shared.hostName);
    {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.outcome = outcome;
    }
    SignalReady(*shared.ready);
}

CHostLookup::CHostLookup(std::shared_ptr<Shared> shared) : m_pShared(std::move(shared)) {}

CHostLookup::~CHostLookup() = default;

WatchedHandle::Value CHostLookup::ReadyHandle() const {
    return *m_pShared->ready;
}

CLookupOutcome CHostLookup::Outcome() const {
    const std::lock_guard<std::mutex> lock(m_pShared->mutex);
    return m_pShared->outcome;
}

}  // namespace kestrel
