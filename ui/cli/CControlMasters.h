#pragma once

#include <map>
#include <memory>
#include <string>

#include "CJumpHost.h"
#include "CProxyChild.h"

namespace kestrel {

// The SSH connections a batch run shares: one OpenSSH control master per
// jump host, its control socket in a private folder of the run, which every
// router's "ssh -W" behind that host rides, so a thousand routers make one
// SSH handshake. The masters end, and the folder goes, with the object (at
// the end of the run, also after Ctrl+C and the signals); a master whose
// owner dies is ended by its parent-death signal.
class CControlMasters {
public:
    // How long a master may take to be ready: the connect limit.
    static constexpr int kReadyLimitMs = 20000;

    CControlMasters() = default;
    ~CControlMasters();
    CControlMasters(const CControlMasters&) = delete;
    CControlMasters& operator=(const CControlMasters&) = delete;

    // The proxy command template for a router behind this jump host
    // ([USER@]HOST[:PORT], already checked); its master is started on first
    // use. A master that cannot start leaves each router's ssh to connect
    // on its own and tell its own failure.
    std::string ProxyCommandFor(const std::string& via);
    // Waits until every master started has its control socket, has ended,
    // or the limit has passed.
    void WaitUntilReady();

private:
    struct Master {
        CJumpHost host;
        std::string controlPath;
        CProxyChild process;
    };

    bool MakeFolder();
    void EndAll();

    std::string m_strFolder;
    std::map<std::string, std::unique_ptr<Master>> m_masters;  // by CJumpHost::Key()
};

}  // namespace kestrel
