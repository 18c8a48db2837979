#include "CControlMasters.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace kestrel {

CControlMasters::~CControlMasters() {
    EndAll();
}

// Owner-only, so no other user can ride the run's connections; a new name
// each time, made by this run alone.
bool CControlMasters::MakeFolder() {
    namespace fs = std::filesystem;
    if (!m_strFolder.empty()) {
        return true;
    }
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    std::random_device random;
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
        const fs::path folder = temp / ("kestrel-ssh-" + std::to_string(random() % 1000000000));
        if (fs::create_directory(folder, error)) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
            m_strFolder = folder.string();
            return !error;
        }
    }
    return false;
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
    std::error_code ignored;
    for (const auto& [key, master] : m_masters) {
        while (master->process.IsRunning() && !master->process.HasEnded() &&
               !std::filesystem::is_socket(master->controlPath, ignored) &&
               steady_clock::now() < deadline) {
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
