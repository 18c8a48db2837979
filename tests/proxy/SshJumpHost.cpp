/*
 * Runs a real sshd from a temporary folder holding its keys, configuration and log, along with an
 * ssh wrapper that makes clients use that folder's key and known hosts. Start comes first: it
 * creates the folder the other steps rely on and ends in StartServer, which forks sshd and waits
 * for its port. ChangeHostKey and RevokeClientKey then alter those files so that the hop fails,
 * while Log and AcceptedConnections read back what sshd wrote.
 */
#include "SshJumpHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestrel {

namespace {

using namespace std::chrono_literals;

// Connects and hangs up without sending anything, so a probe never adds an "Accepted publickey"
// line to sshd's log.
bool CanConnect(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

SshJumpHost::SshJumpHost(std::string address, int port)
    : m_strAddress(std::move(address)), m_nPort(port) {}

// sshd is stopped before its folder goes. The folder name is empty when Start never got as far as
// making one.
SshJumpHost::~SshJumpHost() {
    Stop();
    if (!m_strDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_strDir, ignored);
    }
}

bool SshJumpHost::Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        m_strError = "failed: " + command;
        return false;
    }
    return true;
}

bool SshJumpHost::WriteFile(const std::string& name, const std::string& text) {
    std::ofstream file(m_strDir + "/" + name);
    file << text;
    return static_cast<bool>(file);
}

// Empty means it can run. For root, the first uid_map line decides: "0 0 4294967295" passes, while
// "0 1000 1" gives the reason, as does an unreadable map, which leaves the -1 values in place.
std::string SshJumpHost::WhyItCannotRunHere() {
    if (::geteuid() != 0) {
        return {};
    }
    std::ifstream map("/proc/self/uid_map");
    long inside = -1;
    long outside = -1;
    long count = 0;
    map >> inside >> outside >> count;
    // The whole range mapped onto itself is the system's own root.
    if (inside == 0 && outside == 0 && count == 4294967295L) {
        return {};
    }
    return "sshd would run as the root of a user namespace, where its privilege separation "
           "cannot drop its groups; run the suite as an ordinary user or as the system's root";
}

bool SshJumpHost::Start() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/kestrel-jump-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        m_strError = "mkdtemp";
        return false;
    }
    m_strDir = pattern;
    const std::string& d = m_strDir;
    // sshd run by root wants its privilege-separation folder.
    if (::geteuid() == 0) {
        std::filesystem::create_directories("/run/sshd");
    }
    if (!Run("ssh-keygen -q -t ed25519 -N '' -f " + d + "/host_key") ||
        !Run("ssh-keygen -q -t ed25519 -N '' -f " + d + "/client_key") ||
        !Run("cp " + d + "/client_key.pub " + d + "/authorized_keys") ||
        !Run("mkdir " + d + "/bin")) {
        return false;
    }
    const std::string endpoint = "[" + m_strAddress + "]:" + std::to_string(m_nPort);
    // IdentitiesOnly and IdentityAgent keep the user's own agent keys out, so revoking the client
    // key leaves ssh no other way in. The wrapper names /usr/bin/ssh in full: with bin first in
    // PATH, a bare ssh would start the wrapper again.
    const bool written =
        WriteFile("sshd_config", "ListenAddress " + m_strAddress + ":" + std::to_string(m_nPort) +
                                     "\nHostKey " + d + "/host_key\nAuthorizedKeysFile " + d +
                                     "/authorized_keys\nPidFile none\nUsePAM no\n"
                                     "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                     "StrictModes no\nAllowTcpForwarding yes\n"
                                     "PermitRootLogin prohibit-password\nLogLevel VERBOSE\n"
                                     "MaxSessions 2000\nMaxStartups 2000\n") &&
        WriteFile("ssh_config", "Host *\n  IdentityFile " + d +
                                    "/client_key\n  IdentitiesOnly yes\n  IdentityAgent none\n"
                                    "  UserKnownHostsFile " +
                                    d +
                                    "/known_hosts\n  GlobalKnownHostsFile /dev/null\n"
                                    "  StrictHostKeyChecking yes\n  LogLevel ERROR\n") &&
        WriteFile("bin/ssh", "#!/bin/sh\nexec /usr/bin/ssh -F " + d + "/ssh_config \"$@\"\n");
    if (!written || !Run("chmod 755 " + d + "/bin/ssh") ||
        !Run("printf '%s %s\\n' '" + endpoint + "' \"$(cat " + d + "/host_key.pub)\" > " + d +
             "/known_hosts")) {
        // Run leaves its own message but WriteFile leaves none, hence the fallback.
        m_strError = m_strError.empty() ? "cannot write the jump host's files" : m_strError;
        return false;
    }
    return StartServer();
}

bool SshJumpHost::StartServer() {
    const std::string config = m_strDir + "/sshd_config";
    const std::string log = m_strDir + "/sshd.log";
    m_pid = ::fork();
    if (m_pid == 0) {
        // Appending keeps earlier lines across a restart, so AcceptedConnections counts over all
        // the servers of this object.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // -D keeps sshd in the foreground, so m_pid is the server itself and not a parent that has
    // already exited.
    return m_pid > 0 && WaitForPort();
}

bool SshJumpHost::WaitForPort() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (CanConnect(m_strAddress, m_nPort)) {
            return true;
        }
        // This also reaps a child whose exec failed (status 127). Clearing m_pid keeps Stop from
        // signalling a number the system may have given to another process.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            m_strError = "sshd ended: " + Log();
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    m_strError = "sshd does not listen: " + Log();
    return false;
}

// Waiting for the exit lets ChangeHostKey start the next server on the same port. A second call
// does nothing.
void SshJumpHost::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

// The old pair is removed first because ssh-keygen asks before overwriting. known_hosts keeps the
// old key, which is what makes ssh reject the new one.
bool SshJumpHost::ChangeHostKey() {
    Stop();
    return Run("rm -f " + m_strDir + "/host_key " + m_strDir + "/host_key.pub") &&
           Run("ssh-keygen -q -t ed25519 -N '' -f " + m_strDir + "/host_key") && StartServer();
}

// Needs no restart, as sshd reads authorized_keys at each login.
bool SshJumpHost::RevokeClientKey() {
    return WriteFile("authorized_keys", "");
}

std::string SshJumpHost::Log() const {
    std::ifstream file(m_strDir + "/sshd.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int SshJumpHost::AcceptedConnections() const {
    const std::string log = Log();
    int count = 0;
    for (std::size_t at = log.find("Accepted publickey"); at != std::string::npos;
         at = log.find("Accepted publickey", at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace kestrel
