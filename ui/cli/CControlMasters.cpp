#include "CControlMasters.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kestrel {

namespace {

bool SocketExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

CControlMasters::~CControlMasters() {
    EndAll();
}

// Owner-only, so no other user can ride the run's connections.
bool CControlMasters::MakeFolder() {
    if (!m_strFolder.empty()) {
        return true;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestrel-ssh-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return false;
    }
    m_strFolder = pattern;
    return true;
}

std::string CControlMasters::ProxyCommandFor(const std::string& via) {
    CJumpHost host;
    std::string error;
    if (!host.Parse(via, error)) {
        return {};
    }
    const auto found = m_masters.find(host.Key());
    if (found != m_masters.end()) {
        return found->second->host.ProxyCommand(found->second->controlPath);
    }
    if (!MakeFolder()) {
        return host.ProxyCommand();
    }
    auto master = std::make_unique<Master>();
    master->host = host;
    // Short names: a socket's path has room for about a hundred bytes.
    master->controlPath = m_strFolder + "/" + std::to_string(m_masters.size());
    int err = 0;
    (void)master->process.StartDetached(host.MasterArguments(master->controlPath), err);
    const std::string command = host.ProxyCommand(master->controlPath);
    m_masters.emplace(host.Key(), std::move(master));
    return command;
}

void CControlMasters::WaitUntilReady() {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(kReadyLimitMs);
    for (const auto& [key, master] : m_masters) {
        while (master->process.IsRunning() && !master->process.HasEnded() &&
               !SocketExists(master->controlPath) && steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
}

// SIGTERM ends a master at once, and it removes its socket.
void CControlMasters::EndAll() {
    for (auto& [key, master] : m_masters) {
        master->process.Stop(0);
    }
    m_masters.clear();
    if (!m_strFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_strFolder, ignored);
    }
}

}  // namespace kestrel
