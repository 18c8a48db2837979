#include "CStatusLine.h"

namespace kestrel {

namespace {

constexpr const char* kPrefix = "kestrel-cli: ";

}  // namespace

CStatusLine::CStatusLine(bool wanted) : m_bActive(wanted && IsTerminal()) {}

void CStatusLine::Update(const CCommandLog& log, const std::string& address) {
    if (!m_bActive) {
        return;
    }
    const std::string text = Describe(log, address);
    if (!text.empty() && kPrefix + text != m_strShown) {
        Show(text);
    }
}

void CStatusLine::Erase() {
    if (!m_strShown.empty()) {
        Write(ClearSequence());
        m_strShown.clear();
    }
}

std::string CStatusLine::Eraser() const {
    return m_strShown.empty() ? std::string() : ClearSequence();
}

std::string CStatusLine::Describe(const CCommandLog& log, const std::string& address) {
    using Stage = CCommandLog::Stage;
    switch (log.Reached()) {
        case Stage::NotConnected:
            return "";
        case Stage::Connecting:
            return "connecting to " + address + " ...";
        case Stage::Connected:
            return "logging in ...";
        case Stage::LoggedIn:
            return "entering administrator mode ...";
        case Stage::Administrator:
            break;
    }
    if (log.Entries().empty()) {
        return "administrator mode ...";
    }
    const std::string& command = log.Entries().back().command;
    return command == "save" ? "saving ..." : command + " ...";
}

void CStatusLine::Show(const std::string& text) {
    const std::string clear = ClearSequence();
    m_strShown = kPrefix + text;
    Write(clear + m_strShown);
}

}  // namespace kestrel
