#include "CAddressResolver.h"

#include <memory>

#include "AddressText.h"
#include "CAsyncSocket.h"
#include "CHostLookup.h"
#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "IHandleWatcher.h"

namespace kestrel {

// Keeps the lookup's limit tied to the connect's: changing one alone does not compile.
static_assert(CAddressResolver::kLookupLimitMs == CAsyncSocket::CONNECT_TIMEOUT_MS);

namespace {

constexpr UINT UM_LOOKUP_ENDED = WM_USER + 1;
constexpr UINT_PTR IDT_LOOKUP_LIMIT = 1;

// Runs the thread's message loop until the lookup has ended or its time is
// up, whichever comes first.
class LookupWait : public CMessageTarget, public IHandleWatcher {
public:
    explicit LookupWait(const CHostLookup& lookup) : m_lookup(lookup) {}

    // True when the lookup ended in time (found or not).
    bool Run(int limitMs) {
        CMessageLoop& loop = CMessageLoop::Current();
        loop.WatchHandle(m_lookup.ReadyHandle(), WatchedHandle::kReadable, this);
        const bool timed =
            loop.SetTimer(GetSafeHwnd(), IDT_LOOKUP_LIMIT, static_cast<UINT>(limitMs)) != 0;
        while (timed && !m_bEnded && !m_bTimedOut && loop.PumpMessage()) {
        }
        loop.UnwatchHandle(m_lookup.ReadyHandle());
        loop.KillTimer(GetSafeHwnd(), IDT_LOOKUP_LIMIT);
        return m_bEnded;
    }

    void OnHandleReady(const WatchedHandle& ready) override {
        if (m_lookup.Outcome().Finished()) {
            CMessageLoop::Current().UnwatchHandle(ready.handle);
            CMessageLoop::Current().PostMessage(GetSafeHwnd(), UM_LOOKUP_ENDED, 0, 0);
        }
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM /*lParam*/) override {
        if (message == UM_LOOKUP_ENDED) {
            m_bEnded = true;
        } else if (message == WM_TIMER && wParam == IDT_LOOKUP_LIMIT) {
            m_bTimedOut = true;
        }
        return 0;
    }

private:
    const CHostLookup& m_lookup;
    bool m_bEnded = false;
    bool m_bTimedOut = false;
};

// The dotted form of an address found.
std::string DottedText(Ipv4Address address) {
    return std::to_string(address.value >> 24) + "." +
           std::to_string((address.value >> 16) & 0xFF) + "." +
           std::to_string((address.value >> 8) & 0xFF) + "." + std::to_string(address.value & 0xFF);
}

}  // namespace

bool CAddressResolver::IsHostName(const std::string& text) {
    // Classifying also fills in an address, which is not needed here.
    Ipv4Address ignored{};
    return ClassifyAddressText(text.c_str(), &ignored) == AddressForm::HostName;
}

CAddressResolver::Resolved CAddressResolver::Resolve(const std::string& text) {
    Resolved resolved;
    if (!IsHostName(text)) {
        resolved.address = text;
        return resolved;
    }
    resolved.host = text;
    const IClock& clock = CMessageLoop::Current().Clock();
    const std::int64_t startedMs = clock.NowMs();
    const std::unique_ptr<CHostLookup> lookup = CHostLookup::Start(text.c_str());
    if (lookup && LookupWait(*lookup).Run(kLookupLimitMs)) {
        const CLookupOutcome outcome = lookup->Outcome();
        for (const Ipv4Address found : outcome.Addresses()) {
            resolved.addresses.push_back(DottedText(found));
        }
        if (!resolved.addresses.empty()) {
            resolved.address = resolved.addresses.front();
        }
        resolved.onlyIpv6 = outcome.OnlyIpv6Found();
    }
    resolved.lookupMs = clock.NowMs() - startedMs;
    return resolved;
}

}  // namespace kestrel
