#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// An SSH jump host as --via and the inventory's via column give it,
// [USER@]HOST[:PORT] (HOST may be an IPv6 address in brackets), and the ssh
// commands that reach a router through it: "ssh -W %h:%p" for one
// connection, riding a control master when a control path is given, and
// the master itself. Every one runs with BatchMode (ssh never asks for a
// password or a passphrase, nor accepts an unknown host key) and the user's
// own ~/.ssh/config, agent and known_hosts.
class CJumpHost {
public:
    bool Parse(std::string_view text, std::string& error);

    // Jump hosts that are one connection: the same user, host and port.
    const std::string& Key() const { return m_strKey; }
    // A CProxyCommand template.
    std::string ProxyCommand(const std::string& controlPath = {}) const;
    // ssh as the control master at controlPath: no command, no terminal,
    // in the foreground (its owner ends it).
    std::vector<std::string> MasterArguments(const std::string& controlPath) const;
    // ssh -O exit for that master.
    std::vector<std::string> ExitArguments(const std::string& controlPath) const;

private:
    std::vector<std::string> CommonArguments() const;

    std::string m_strUser;
    std::string m_strHost;
    std::string m_strPort;
    std::string m_strKey;
};

}  // namespace kestrel
