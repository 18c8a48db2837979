#include "CProxyCommand.h"

namespace kestrel {

namespace {

CProxyCommand& ProcessCommand() {
    static CProxyCommand command;
    return command;
}

std::string& ProcessErrorLine() {
    static std::string line;
    return line;
}

}  // namespace

void CProxyCommand::SetForProcess(std::string commandTemplate) {
    ProcessCommand().m_strTemplate = std::move(commandTemplate);
}

const CProxyCommand& CProxyCommand::ForProcess() {
    return ProcessCommand();
}

bool CProxyCommand::CheckTemplate(std::string_view commandTemplate, std::string& error) {
    for (std::size_t i = 0; i < commandTemplate.size(); ++i) {
        if (commandTemplate[i] != '%') {
            continue;
        }
        const char key = i + 1 < commandTemplate.size() ? commandTemplate[i + 1] : '\0';
        if (key != 'h' && key != 'p' && key != '%') {
            error = key == '\0' ? "a % at the end of the proxy command"
                                : std::string("unknown key %") + key + " in the proxy command";
            return false;
        }
        ++i;
    }
    return true;
}

std::string CProxyCommand::Expand(std::string_view host, int port) const {
    std::string command;
    for (std::size_t i = 0; i < m_strTemplate.size(); ++i) {
        const char c = m_strTemplate[i];
        const char key = i + 1 < m_strTemplate.size() ? m_strTemplate[i + 1] : '\0';
        if (c != '%' || (key != 'h' && key != 'p' && key != '%')) {
            command += c;
            continue;
        }
        if (key == 'h') {
            command += host;
        } else if (key == 'p') {
            command += std::to_string(port);
        } else {
            command += '%';
        }
        ++i;
    }
    return command;
}

void CProxyCommand::SetLastErrorLine(std::string line) {
    ProcessErrorLine() = std::move(line);
}

const std::string& CProxyCommand::LastErrorLine() {
    return ProcessErrorLine();
}

}  // namespace kestrel
