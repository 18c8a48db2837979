#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel {

// The one JSON object printed with --json:
//   {"address":"…","host":null,"httpd":"on","upnp":"off","ok":true,"result":0,
//    "outcome":"ok","messages":["…"],"reached":"administrator",
//    "commands":[{"command":"console info off","result":"accepted"},…],
//    "saved":true,"unsaved_changes":false}
// "address" is what the dialog was given; "host" the host name it was
// looked up from, or null when the address was given as numbers. A name
// that was not found has a null "address". "outcome" is the outcome's
// stable name; "reached" how far the connection got, "commands" each
// command that changes a setting in the order of the run with what became
// of it, "saved" whether `save` was accepted and "unsaved_changes" whether
// the running settings may differ from the saved ones; the last four are
// null when nothing is known of the run (a child that left no report).
// Strings are UTF-8 with the escapes JSON requires; a byte that is not part
// of well-formed UTF-8 is written as U+FFFD, so the output always parses.
class CJsonReport {
public:
    std::string address;
    std::string host;  // empty: no name was looked up
    bool httpdOn = false;
    bool upnpOn = false;
    bool ok = false;
    int result = 0;
    std::vector<std::string> messages;
    std::string outcome;  // empty: null
    struct Command {
        std::string command;
        std::string result;  // accepted, refused, no-reply, not-sent
    };
    bool progressKnown = false;  // the four fields below are known
    std::string reached;
    std::vector<Command> commands;
    bool saved = false;
    bool unsavedChanges = false;
    // The proxy's last line of standard error after a failure through a
    // proxy command; written as "proxy_error" after "messages" when there
    // is one.
    std::string proxyError;
    // Further members after "messages", each a name and its value already
    // written as JSON (the batch mode's per-router fields).
    std::vector<std::pair<std::string, std::string>> extraFields;

    std::string Format() const;

    static std::string Quote(std::string_view text);

private:
    std::string ProgressFields() const;
    static std::size_t WellFormedLength(std::string_view text);
    static void AppendEscaped(std::string& out, char c);
};

}  // namespace kestrel
