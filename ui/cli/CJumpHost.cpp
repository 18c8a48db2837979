#include "CJumpHost.h"

#include <algorithm>

namespace kestrel {

namespace {

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// A user or host name as ssh takes it, that neither a shell nor ssh's own
// option reading can take for anything else.
bool IsPlainName(std::string_view text) {
    return !text.empty() && text.front() != '-' &&
           std::all_of(text.begin(), text.end(), IsNameCharacter);
}

bool IsIpv6Text(std::string_view text) {
    return !text.empty() && text.find(':') != std::string_view::npos &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                      c == ':' || c == '.';
           });
}

bool IsPort(std::string_view text) {
    if (text.empty() || text.size() > 5 || text.front() == '0' ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return std::stoi(std::string(text)) <= 65535;
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

bool CJumpHost::Parse(std::string_view text, std::string& error) {
    error = "a jump host is [USER@]HOST[:PORT], not \"" + std::string(text) + "\"";
    const std::size_t at = text.find('@');
    if (at != std::string_view::npos) {
        m_strUser = std::string(text.substr(0, at));
        text.remove_prefix(at + 1);
        if (!IsPlainName(m_strUser)) {
            return false;
        }
    }
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        m_strHost = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || rest.size() == 1)) {
            return false;
        }
        port = rest.empty() ? rest : rest.substr(1);
        if (!IsIpv6Text(m_strHost)) {
            return false;
        }
    } else {
        const std::size_t colon = text.find(':');
        m_strHost = std::string(text.substr(0, colon));
        port = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
        if (!IsPlainName(m_strHost) || (colon != std::string_view::npos && port.empty())) {
            return false;
        }
    }
    if (!port.empty() && !IsPort(port)) {
        return false;
    }
    m_strPort = std::string(port);
    m_strKey = m_strUser + "@" + m_strHost + ":" + m_strPort;
    error.clear();
    return true;
}

std::vector<std::string> CJumpHost::CommonArguments() const {
    std::vector<std::string> arguments{"ssh", "-o", "BatchMode=yes"};
    if (!m_strUser.empty()) {
        arguments.insert(arguments.end(), {"-l", m_strUser});
    }
    if (!m_strPort.empty()) {
        arguments.insert(arguments.end(), {"-p", m_strPort});
    }
    return arguments;
}

std::string CJumpHost::ProxyCommand(const std::string& controlPath) const {
    std::vector<std::string> arguments = CommonArguments();
    if (!controlPath.empty()) {
        // Rides the run's master only: with none there, it fails rather
        // than making a connection of its own.
        arguments.insert(arguments.end(),
                         {"-o", "ControlMaster=no", "-o", "ControlPath=" + controlPath});
    }
    std::string command;
    for (const std::string& argument : arguments) {
        command += ShellQuoted(argument) + " ";
    }
    return command + "-W %h:%p -- " + ShellQuoted(m_strHost);
}

std::vector<std::string> CJumpHost::MasterArguments(const std::string& controlPath) const {
    std::vector<std::string> arguments = CommonArguments();
    arguments.insert(arguments.end(),
                     {"-o", "ControlMaster=yes", "-o", "ControlPath=" + controlPath, "-o",
                      "ControlPersist=no", "-N", "-T", "--", m_strHost});
    return arguments;
}

std::vector<std::string> CJumpHost::ExitArguments(const std::string& controlPath) const {
    std::vector<std::string> arguments = CommonArguments();
    arguments.insert(arguments.end(),
                     {"-o", "ControlPath=" + controlPath, "-O", "exit", "--", m_strHost});
    return arguments;
}

}  // namespace kestrel
