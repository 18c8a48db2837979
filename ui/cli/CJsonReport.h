#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one JSON object printed with --json:
//   {"address":"…","httpd":"on","upnp":"off","ok":true,"result":0,"messages":["…"]}
// Strings are UTF-8 with the escapes JSON requires; a byte that is not part
// of well-formed UTF-8 is written as U+FFFD, so the output always parses.
class CJsonReport {
public:
    std::string address;
    bool httpdOn = false;
    bool upnpOn = false;
    bool ok = false;
    int result = 0;
    std::vector<std::string> messages;
    // Further members after "messages", each a name and its value already
    // written as JSON (the batch mode's per-router fields).
    std::vector<std::pair<std::string, std::string>> extraFields;

    std::string Format() const;

    static std::string Quote(std::string_view text);

private:
    static std::size_t WellFormedLength(std::string_view text);
    static void AppendEscaped(std::string& out, char c);
};
