// No helper programs on Windows in this round: the proxy's pipes there are a
// step of their own. The command line refuses the options that need one.
#include "CProxyChild.h"

#include <cerrno>

namespace kestrel {

bool CProxyChild::IsSupported() {
    return false;
}

CProxyChild::~CProxyChild() = default;

bool CProxyChild::StartConnected(const std::string&, int& ourEnd, int& error) {
    ourEnd = -1;
    error = ENOSYS;
    return false;
}

bool CProxyChild::StartDetached(const std::vector<std::string>&, int& error) {
    error = ENOSYS;
    return false;
}

bool CProxyChild::HasEnded() {
    return true;
}

void CProxyChild::Stop(int) {}

std::string CProxyChild::LastErrorLine() const {
    return {};
}

bool CProxyChild::Spawn(const std::vector<std::string>&, int, int, int& error) {
    error = ENOSYS;
    return false;
}

bool CProxyChild::WaitFor(int) {
    return true;
}

}  // namespace kestrel
