#include "CRunRecord.h"

#include <array>

namespace kestrel {

namespace {

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

}  // namespace

void CRunRecord::Fill(const CCommandLog& log, bool httpdOn, bool upnpOn, CJsonReport& report) {
    const std::array<std::string, 4> planned = {"console info off",
                                                std::string("httpd service ") + OnOff(httpdOn),
                                                std::string("upnp use ") + OnOff(upnpOn), "save"};
    report.progressKnown = true;
    report.reached = CCommandLog::StageName(log.Reached());
    report.commands.clear();
    const auto& entries = log.Entries();
    for (std::size_t i = 0; i < planned.size() || i < entries.size(); ++i) {
        if (i < entries.size()) {
            report.commands.push_back({entries[i].command, CCommandLog::FateName(entries[i].fate)});
        } else {
            report.commands.push_back(
                {planned[i], CCommandLog::FateName(CCommandLog::Fate::NotSent)});
        }
    }
    report.saved = log.Saved();
    report.unsavedChanges = log.UnsavedChanges();
}

std::string CRunRecord::Lines(const CJsonReport& report, const std::string& prefix) {
    if (!report.progressKnown) {
        return prefix + "nothing is known of what reached the router\n";
    }
    std::string text = prefix + "reached: " + Reached(report) + "\n";
    for (const CJsonReport::Command& command : report.commands) {
        text += prefix + command.command + ": " + Words(command.result) + "\n";
    }
    return text + prefix + Consequence(report) + "\n";
}

std::string CRunRecord::OneLine(const CJsonReport& report) {
    if (!report.progressKnown) {
        return "[nothing is known of what reached the router]";
    }
    std::string sent;
    for (const CJsonReport::Command& command : report.commands) {
        if (command.result != CCommandLog::FateName(CCommandLog::Fate::NotSent)) {
            sent += (sent.empty() ? "" : ", ") + command.command + " " + Words(command.result);
        }
    }
    if (sent.empty()) {
        return "[reached " + Reached(report) + "; nothing sent]";
    }
    const char* consequence = report.unsavedChanges ? "not saved"
                              : report.saved        ? "saved"
                                                    : "nothing changed";
    return "[reached " + Reached(report) + "; " + sent + "; " + consequence + "]";
}

std::string CRunRecord::Reached(const CJsonReport& report) {
    return Words(report.reached);
}

std::string CRunRecord::Consequence(const CJsonReport& report) {
    if (report.saved && !report.unsavedChanges) {
        return "saved";
    }
    if (report.unsavedChanges) {
        return "not saved: the running settings may differ from the saved ones";
    }
    return "nothing changed on the router";
}

// "not-sent" as "not sent".
std::string CRunRecord::Words(const std::string& name) {
    std::string words = name;
    for (char& c : words) {
        c = c == '-' ? ' ' : c;
    }
    return words;
}

}  // namespace kestrel
