#include "CInventory.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "AddressText.h"
#include "CInputFile.h"
#include "CJumpHost.h"
#include "CProxyCommand.h"
#include "CTextFileDecoder.h"

namespace kestrel {

const char* const CInventory::kOpenQuote = "a quoted field has no closing quote";

namespace {

// Far beyond kMaxRouters lines of a sensible length.
constexpr std::size_t kMaxFileSize = 16u << 20;

// The result is a view into the same characters, so it lives no longer than they do. A blank text
// returns early because substr from npos would throw. For " on\t", first is 1 and last is 2, which
// gives the two characters "on".
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A value as a message shows it: in quotes, a line break inside as "\n".
std::string Quoted(const std::string& text) {
    std::string shown = "\"";
    for (const char c : text) {
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return shown + "\"";
}

// The characters a value cannot hold that look like a space, or nothing,
// in a spreadsheet's cell; a message names them, as the quotes alone do
// not show them.
struct LookAlike {
    std::string_view utf8;
    const char* name;
};
constexpr LookAlike kLookAlikes[] = {
    {"\n", "a line break"},
    {"\u00A0", "a no-break space (U+00A0)"},
    {"\u3000", "a full-width space (U+3000)"},
};

// "; it holds a no-break space (U+00A0)", or nothing.
std::string LookAlikeNote(const std::string& value) {
    std::string names;
    for (const LookAlike& lookAlike : kLookAlikes) {
        if (value.find(lookAlike.utf8) != std::string::npos) {
            names += (names.empty() ? "" : " and ") + std::string(lookAlike.name);
        }
    }
    return names.empty() ? names : "; it holds " + names;
}

// A value without the look-alikes at its ends, as a reader would see it.
std::string WithoutLookAlikesAround(std::string value) {
    bool trimmed = true;
    while (trimmed) {
        trimmed = false;
        for (const LookAlike& lookAlike : kLookAlikes) {
            const std::string_view v = value;
            if (v.substr(0, lookAlike.utf8.size()) == lookAlike.utf8) {
                value.erase(0, lookAlike.utf8.size());
                trimmed = true;
            } else if (v.size() >= lookAlike.utf8.size() &&
                       v.substr(v.size() - lookAlike.utf8.size()) == lookAlike.utf8) {
                value.erase(value.size() - lookAlike.utf8.size());
                trimmed = true;
            }
        }
    }
    return value;
}

// The next physical line of `text`, without its line ending.
std::string_view NextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

bool CInventory::Load(const std::string& path, int defaultPort, std::string& error) {
    const int fd = CInputFile::Open(path);
    if (fd < 0) {
        error = "cannot open the inventory " + path + ": " + ::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[65536];
    while (true) {
        const long got = CInputFile::Read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = "cannot read the inventory " + path + ": " + ::strerror(errno);
            CInputFile::Close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        if (text.size() + static_cast<std::size_t>(got) > kMaxFileSize) {
            error = "the inventory " + path + " is larger than " +
                    std::to_string(kMaxFileSize >> 20) + " MiB";
            CInputFile::Close(fd);
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    CInputFile::Close(fd);
    std::string decoded;
    if (!CTextFileDecoder::DecodeFile(text, decoded, "the inventory " + path, error)) {
        return false;
    }
    Parse(decoded, defaultPort);
    return true;
}

void CInventory::Parse(std::string_view text, int defaultPort) {
    *this = CInventory{};
    int line = 0;
    Record record;
    while (!text.empty()) {
        ++line;
        const std::string_view current = NextLine(text);
        if (current.size() > kMaxLineLength) {
            Problem(line, "longer than " + std::to_string(kMaxLineLength) + " bytes");
            record = Record{};
            continue;
        }
        if (!record.open && IsSkipped(current)) {
            continue;
        }
        if (current.find('\0') != std::string_view::npos) {
            // A child's arguments end at a NUL: it would reach another router.
            Problem(line, "holds a NUL byte");
            record = Record{};
            continue;
        }
        if (!TakeLine(record, current, line, text.empty())) {
            continue;  // a quoted field goes on on the next line
        }
        if (!TakeRecord(record, defaultPort)) {
            return;  // without the columns no row can be read
        }
        record = Record{};
    }
    if (!m_bHaveHeader) {
        Problem(line, "no header line naming the columns address, httpd and upnp");
    } else if (m_entries.empty() && m_nProblems == 0) {
        Problem(line, "no routers are listed");
    } else if (m_entries.size() > kMaxRouters) {
        Problem(line, "more than " + std::to_string(kMaxRouters) + " routers");
    }
    CheckDuplicates();
    if (m_nProblems > 0) {
        m_entries.clear();
    }
}

// Adds a line to the row; false while a quoted field is still open (CSV
// allows a line break inside one), as long as the row fits in a line's
// length and the file goes on.
bool CInventory::TakeLine(Record& record, std::string_view current, int line, bool last) {
    if (!record.open) {
        record.line = line;
        record.text.assign(current);
    } else {
        record.text += '\n';
        record.text.append(current);
    }
    record.split = SplitFields(record.text, ',', record.fields, record.reason);
    record.open = !record.split && record.reason == kOpenQuote && !last &&
                  record.text.size() <= kMaxLineLength;
    return !record.open;
}

// One whole row (or the header); false when the header is unusable.
bool CInventory::TakeRecord(const Record& record, int defaultPort) {
    if (!m_bHaveHeader) {
        if (SeparatedBySemicolons(record)) {
            Problem(record.line,
                    "the columns are separated by semicolons (;), but an inventory's are "
                    "separated by commas (,); save the file as CSV with the comma as the field "
                    "delimiter");
            return false;
        }
        if (record.split) {
            m_bHaveHeader = true;
            return ParseHeader(record.fields, record.line);
        }
    }
    if (!record.split) {
        Problem(record.line, record.reason);
    } else {
        ParseRow(record.fields, record.line, defaultPort);
    }
    return true;
}

// As LibreOffice saves CSV in many locales: the header read with semicolons
// as separators names the address column, read with commas it does not.
bool CInventory::SeparatedBySemicolons(const Record& header) {
    const auto namesAddress = [](const std::vector<std::string>& fields) {
        return std::any_of(fields.begin(), fields.end(),
                           [](const std::string& field) { return Lowered(field) == "address"; });
    };
    if (header.text.find(';') == std::string::npos ||
        (header.split && namesAddress(header.fields))) {
        return false;
    }
    std::vector<std::string> fields;
    std::string reason;
    return SplitFields(header.text, ';', fields, reason) && namesAddress(fields);
}

bool CInventory::ParseHeader(const std::vector<std::string>& fields, int line) {
    const std::size_t before = m_nProblems;
    m_nHeaderLine = line;
    std::map<std::string, int*> known = {
        {"address", &m_columns.address}, {"httpd", &m_columns.httpd},
        {"upnp", &m_columns.upnp},       {"port", &m_columns.port},
        {"via", &m_columns.via},         {"proxy_command", &m_columns.proxyCommand}};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto it = known.find(Lowered(fields[i]));
        if (it == known.end()) {
            // Someone else's column, or the empty one after a final comma.
            if (!fields[i].empty()) {
                m_ignoredColumns.push_back(fields[i]);
            }
        } else if (*it->second >= 0) {
            Problem(line, "the column " + it->first + " is named twice");
        } else {
            *it->second = static_cast<int>(i);
            m_columns.needed = std::max(m_columns.needed, i + 1);
        }
    }
    for (const char* needed : {"address", "httpd", "upnp"}) {
        if (*known[needed] < 0) {
            Problem(line, std::string("no column ") + needed + HiddenNameNote(fields, needed));
        }
    }
    m_columns.count = fields.size();
    return m_nProblems == before;
}

void CInventory::ParseRow(const std::vector<std::string>& fields, int line, int defaultPort) {
    if (!FieldCountFits(fields, line)) {
        return;
    }
    InventoryEntry entry;
    entry.line = line;
    entry.address = fields[static_cast<std::size_t>(m_columns.address)];
    entry.port = defaultPort;
    bool routerKnown = true;
    if (entry.address.empty()) {
        Problem(line, "no address");
        routerKnown = false;
    } else {
        routerKnown = CheckAddress(entry.address, line);
    }
    ParseOnOff(fields[static_cast<std::size_t>(m_columns.httpd)], "httpd", line, entry.httpdOn);
    ParseOnOff(fields[static_cast<std::size_t>(m_columns.upnp)], "upnp", line, entry.upnpOn);
    if (m_columns.port >= 0) {
        routerKnown =
            ParsePort(fields[static_cast<std::size_t>(m_columns.port)], line, entry.port) &&
            routerKnown;
    }
    // The way to the router is part of what names it (the same address
    // behind another hop is another router).
    routerKnown = ParseRoute(fields, line, entry) && routerKnown;
    // A row with a bad value is still checked against the others, so a
    // duplicate is reported in the same run; any problem empties the list.
    if (routerKnown) {
        m_entries.push_back(std::move(entry));
    }
}

bool CInventory::ParseRoute(const std::vector<std::string>& fields, int line,
                            InventoryEntry& entry) {
    const auto field = [&fields](int column) {
        const auto index = static_cast<std::size_t>(column);
        return column >= 0 && index < fields.size() ? fields[index] : std::string();
    };
    entry.via = field(m_columns.via);
    entry.proxyCommand = field(m_columns.proxyCommand);
    std::string reason;
    if (!entry.via.empty() && !entry.proxyCommand.empty()) {
        reason = "via and proxy_command both given; one of them at most";
    } else if (!entry.via.empty()) {
        (void)CJumpHost().Parse(entry.via, reason);
    } else if (!entry.proxyCommand.empty()) {
        (void)CProxyCommand::CheckTemplate(entry.proxyCommand, reason);
    }
    if (!reason.empty()) {
        Problem(line, reason);
        return false;
    }
    return true;
}

// A row may stop after the last column read (the others are not ours), and
// may go on with empty fields the header does not name (a final comma);
// anything else would read its fields under the wrong names.
bool CInventory::FieldCountFits(const std::vector<std::string>& fields, int line) {
    bool fits = fields.size() >= m_columns.needed;
    // With five header columns, a row of six fields fits only if the sixth is empty. The loop does
    // not run for rows no longer than the header.
    for (std::size_t i = m_columns.count; fits && i < fields.size(); ++i) {
        fits = fields[i].empty();
    }
    if (!fits) {
        Problem(line, std::to_string(fields.size()) + " fields, but the header names " +
                          std::to_string(m_columns.count) + " columns");
    }
    return fits;
}

// As a single run would judge the address, before any router runs. Four
// decimal numbers are what the dialog then checks: read as its check reads
// them they are the same four numbers, so of these it refuses only all
// zeros (and all 255s, the broadcast address, which cannot be connected to
// either). A host name's form is checked here; it is looked up when its
// router's turn comes. Every other form would be refused by the dialog's
// check or by the connect.
bool CInventory::CheckAddress(const std::string& address, int line) {
    Ipv4Address host{};
    switch (ClassifyAddressText(address.c_str(), &host)) {
        case AddressForm::HostName:
            return true;
        case AddressForm::DottedQuad:
            if (host.value == 0) {
                Problem(line, "address " + Quoted(address) + " is no router's address");
                return false;
            }
            if (IsGroupAddress(host)) {
                Problem(line, "address " + Quoted(address) +
                                  " is a multicast or broadcast address, which cannot be "
                                  "connected to");
                return false;
            }
            return true;
        case AddressForm::OtherNumeric:
        case AddressForm::Invalid:
            break;
    }
    Problem(line, "address " + Quoted(address) +
                      " is neither an IPv4 address (four numbers from 0 to 255) nor a host name" +
                      LookAlikeNote(address));
    return false;
}

bool CInventory::ParseOnOff(const std::string& value, const char* column, int line, bool& on) {
    const std::string lowered = Lowered(value);
    if (lowered == "on" || lowered == "off") {
        on = lowered == "on";
        return true;
    }
    Problem(line, std::string(column) + " is " + Quoted(value) + "; it must be on or off" +
                      LookAlikeNote(value));
    return false;
}

bool CInventory::ParsePort(const std::string& value, int line, int& port) {
    if (value.empty()) {
        return true;  // the default port
    }
    int number = 0;
    bool digits = value.size() <= 5;
    for (const char c : value) {
        digits = digits && c >= '0' && c <= '9';
        number = digits ? number * 10 + (c - '0') : 0;
    }
    if (!digits || number < 1 || number > 65535) {
        Problem(line, "port is " + Quoted(value) + "; it must be a number from 1 to 65535" +
                          LookAlikeNote(value));
        return false;
    }
    port = number;
    return true;
}

void CInventory::CheckDuplicates() {
    struct First {
        int line;
        const std::string* address;
    };
    std::map<std::pair<std::string, int>, First> first;
    for (const InventoryEntry& entry : m_entries) {
        const auto [it, inserted] = first.emplace(
            std::make_pair(ConnectKey(entry.address) + '\n' + entry.via + '\n' + entry.proxyCommand,
                           entry.port),
            First{entry.line, &entry.address});
        if (!inserted) {
            const std::string& before = *it->second.address;
            Problem(entry.line, entry.address + " port " + std::to_string(entry.port) +
                                    " is already listed on line " +
                                    std::to_string(it->second.line) +
                                    (before == entry.address ? "" : " (as " + before + ")"));
        }
    }
}

void CInventory::Problem(int line, const std::string& reason) {
    // Counts past the limit on stored texts, because Ok() and the clearing of entries depend on
    // the full count.
    if (++m_nProblems <= kMaxProblems) {
        m_problems.push_back("line " + std::to_string(line) + ": " + reason);
    }
}

bool CInventory::SplitFields(std::string_view line, char separator,
                             std::vector<std::string>& fields, std::string& reason) {
    fields.clear();
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        std::string field;
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (true) {
                if (i >= line.size()) {
                    reason = kOpenQuote;
                    return false;
                }
                if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    break;
                } else {
                    field += line[i++];
                }
            }
            const std::size_t comma = line.find(separator, i);
            if (!Trim(line.substr(i, comma == std::string_view::npos ? line.size() - i : comma - i))
                     .empty()) {
                reason = "text after a quoted field";
                return false;
            }
            i = comma == std::string_view::npos ? line.size() : comma;
        } else {
            const std::size_t comma = line.find(separator, i);
            const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
            field = std::string(Trim(line.substr(i, end - i)));
            i = end;
        }
        fields.push_back(std::move(field));
        if (i >= line.size()) {
            return true;
        }
        ++i;  // the separator
    }
}

// For a column not found: the header's field that would name it but for a
// look-alike of a space, as " (the header's "address " holds ...)".
std::string CInventory::HiddenNameNote(const std::vector<std::string>& header, const char* column) {
    for (const std::string& field : header) {
        const std::string note = LookAlikeNote(field);
        if (!note.empty() && Lowered(WithoutLookAlikesAround(field)) == column) {
            return " (the header's " + Quoted(field) +
                   note.substr(std::string_view("; it").size()) + ")";
        }
    }
    return std::string();
}

// ASCII letters only: the names and values compared are ASCII.
std::string CInventory::Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

// What the connect would reach: four numbers as the address they make, a
// host name without regard to case or its final dot (DNS and /etc/hosts
// read it so).
std::string CInventory::ConnectKey(const std::string& address) {
    Ipv4Address host{};
    if (ClassifyAddressText(address.c_str(), &host) == AddressForm::DottedQuad) {
        // The two prefixes keep addresses and names apart in the one map.
        return "address " + std::to_string(host.value);
    }
    std::string name = Lowered(address);
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    return "name " + name;
}

// A blank line, a comment, or a row of empty fields (",,", as a
// spreadsheet writes a row emptied of its cells).
bool CInventory::IsSkipped(std::string_view line) {
    const std::string_view content = Trim(line);
    return content.find_first_not_of(", \t") == std::string_view::npos || content.front() == '#';
}

}  // namespace kestrel
