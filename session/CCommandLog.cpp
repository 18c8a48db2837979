#include "CCommandLog.h"

#include <cstring>

namespace kestrel {

namespace {

constexpr const char* kSave = "save";

}  // namespace

void CCommandLog::Reset() {
    m_stage = Stage::NotConnected;
    m_entries.clear();
    Changed();
}

void CCommandLog::Reach(Stage stage) {
    if (stage > m_stage) {
        m_stage = stage;
        Changed();
    }
}

void CCommandLog::Sending(const char* commandLine) {
    std::size_t length = std::strlen(commandLine);
    while (length > 0 && (commandLine[length - 1] == '\r' || commandLine[length - 1] == '\n')) {
        --length;
    }
    m_entries.push_back(Entry{std::string(commandLine, length), Fate::Sent});
    Changed();
}

void CCommandLog::Judged(Fate fate) {
    if (m_entries.empty()) {
        return;
    }
    m_entries.back().fate = fate;
    Changed();
}

bool CCommandLog::Saved() const {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (IsSave(*it)) {
            return it->fate == Fate::Accepted;
        }
    }
    return false;
}

// A setting that was refused changed nothing; one that was accepted, or
// sent and never answered, may have. Only an accepted save after it makes
// it permanent.
bool CCommandLog::UnsavedChanges() const {
    bool unsaved = false;
    for (const Entry& entry : m_entries) {
        if (IsSave(entry)) {
            unsaved = unsaved && entry.fate != Fate::Accepted;
        } else if (MayHaveApplied(entry)) {
            unsaved = true;
        }
    }
    return unsaved;
}

const char* CCommandLog::StageName(Stage stage) {
    switch (stage) {
        case Stage::NotConnected:
            return "not-connected";
        case Stage::Connecting:
            return "connecting";
        case Stage::Connected:
            return "connected";
        case Stage::LoggedIn:
            return "logged-in";
        case Stage::Administrator:
            return "administrator";
    }
    return "not-connected";
}

const char* CCommandLog::FateName(Fate fate) {
    switch (fate) {
        case Fate::Sent:
            return "no-reply";  // cut short before its answer came
        case Fate::Accepted:
            return "accepted";
        case Fate::Refused:
            return "refused";
        case Fate::NoReply:
            return "no-reply";
        case Fate::NotSent:
            return "not-sent";
    }
    return "no-reply";
}

void CCommandLog::Changed() {
    if (m_observer) {
        m_observer(*this);
    }
}

bool CCommandLog::IsSave(const Entry& entry) {
    return entry.command == kSave;
}

bool CCommandLog::MayHaveApplied(const Entry& entry) {
    return entry.fate == Fate::Accepted || entry.fate == Fate::Sent || entry.fate == Fate::NoReply;
}

}  // namespace kestrel
