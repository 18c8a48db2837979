// Debian's OpenSSH server as a jump host, run by the test itself on a
// loopback address of its own: its own host key, an authorized_keys made
// for the test's client key, a private known_hosts and ssh configuration.
// The user's real ~/.ssh is never read: ssh finds its files through a small
// "ssh" first in PATH that only adds -F with the test's configuration (ssh
// takes ~ from the password database, not from HOME).
#pragma once

#include <sys/types.h>

#include <string>

namespace kestrel {

class SshJumpHost {
public:
    SshJumpHost(std::string address, int port);
    ~SshJumpHost();  // stops sshd and removes its folder
    SshJumpHost(const SshJumpHost&) = delete;
    SshJumpHost& operator=(const SshJumpHost&) = delete;

    // Makes the keys and files and starts sshd; false with Error() set.
    bool Start();
    void Stop();
    // Why sshd cannot be started here, or empty. Root of a user namespace
    // of its own (unshare -r) is root to sshd, whose privilege separation
    // then needs a root-owned /run/sshd and groups it may not set there.
    static std::string WhyItCannotRunHere();
    // sshd gets a new host key: what the client's known_hosts holds is then
    // a changed key.
    bool ChangeHostKey();
    // The client's key is no longer authorized.
    bool RevokeClientKey();
    const std::string& Error() const { return m_strError; }

    // The folder with the "ssh" to put first in PATH.
    std::string BinDir() const { return m_strDir + "/bin"; }
    // HOST:PORT for --via.
    std::string Via() const { return m_strAddress + ":" + std::to_string(m_nPort); }
    // sshd's log so far (its standard error).
    std::string Log() const;
    // How many SSH connections sshd has accepted (counted in its log).
    int AcceptedConnections() const;

private:
    bool Run(const std::string& command);
    bool WriteFile(const std::string& name, const std::string& text);
    bool StartServer();
    bool WaitForPort();

    std::string m_strAddress;
    int m_nPort;
    std::string m_strDir;
    std::string m_strError;
    pid_t m_pid = -1;
};

}  // namespace kestrel
