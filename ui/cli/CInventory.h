#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One router of an inventory: what `--address ... --httpd ... --upnp ...
// --port ...` would ask for it.
struct InventoryEntry {
    int line = 0;         // line number in the file, from 1
    std::string address;  // as written, for the dialog's own check
    bool httpdOn = false;
    bool upnpOn = false;
    int port = 23;
};

// The routers of a batch run, read from a CSV file:
//
//   address,httpd,upnp,port
//   # a comment
//   192.168.0.1,on,off
//   10.0.0.1,off,off,2323
//
// The header line names the columns, in any order: address, httpd and upnp
// are needed, port is optional (an empty value takes the default port).
// httpd and upnp are "on" or "off". Blank lines and lines whose first
// non-blank character is "#" are skipped. A field may be quoted ("..." with ""
// for a quote inside); spaces around unquoted fields are dropped; a CR before
// the line feed is part of the line ending. The same address and port twice
// would race two sessions on one console, so that is refused too.
//
// Every bad line is reported with its number; an inventory with a problem
// gives no entries at all, so nothing runs.
class CInventory {
public:
    static constexpr std::size_t kMaxLineLength = 1024;
    static constexpr std::size_t kMaxRouters = 100000;
    static constexpr std::size_t kMaxProblems = 20;  // reported; the count is always given

    // False, with `error` telling why, when the file cannot be read.
    bool Load(const std::string& path, int defaultPort, std::string& error);
    void Parse(std::string_view text, int defaultPort);

    bool Ok() const { return m_nProblems == 0; }
    const std::vector<InventoryEntry>& Entries() const { return m_entries; }
    // "line N: reason", at most kMaxProblems of them.
    const std::vector<std::string>& Problems() const { return m_problems; }
    std::size_t ProblemCount() const { return m_nProblems; }

private:
    struct Columns {
        int address = -1;
        int httpd = -1;
        int upnp = -1;
        int port = -1;
        std::size_t count = 0;
    };

    bool ParseHeader(const std::vector<std::string>& fields, int line);
    void ParseRow(const std::vector<std::string>& fields, int line, int defaultPort);
    bool ParseOnOff(const std::string& value, const char* column, int line, bool& on);
    bool ParsePort(const std::string& value, int line, int& port);
    void CheckDuplicates();
    void Problem(int line, const std::string& reason);

    static bool SplitFields(std::string_view line, std::vector<std::string>& fields,
                            std::string& reason);
    static bool IsSkipped(std::string_view line);

    Columns m_columns;
    bool m_bHaveHeader = false;
    std::vector<InventoryEntry> m_entries;
    std::vector<std::string> m_problems;
    std::size_t m_nProblems = 0;
};
