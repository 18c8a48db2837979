// What starting a child is on every system: its arguments and the frame of
// passwords it is given. Starting it, watching it and ending it are the
// system's own (posix/CRouterProcess.cpp, win32/CRouterProcess.cpp).
#include "CRouterProcess.h"

#include "CInventory.h"
#include "CPasswordFrame.h"

namespace kestrel {

bool CRouterProcess::Start(const InventoryEntry& entry, std::string_view login,
                           std::string_view admin, std::string& error) {
    const CPasswordFrame passwords(login, admin);
    return StartChild(ChildArguments(entry), passwords, error);
}

// "=" keeps an address that begins with "-" from reading as an option.
std::vector<std::string> CRouterProcess::ChildArguments(const InventoryEntry& entry) {
    std::vector<std::string> arguments = RouterArguments(entry);
    if (!entry.proxyCommand.empty()) {
        arguments.push_back("--proxy-command=" + entry.proxyCommand);
    }
    return arguments;
}

std::vector<std::string> CRouterProcess::RouterArguments(const InventoryEntry& entry) {
    return {"--address=" + entry.address,
            "--httpd",
            entry.httpdOn ? "on" : "off",
            "--upnp",
            entry.upnpOn ? "on" : "off",
            "--port",
            std::to_string(entry.port),
            "--password-file",
            "-",
            "--json"};
}

}  // namespace kestrel
