#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// One router of an inventory: what `--address ... --httpd ... --upnp ...
// --port ...` would ask for it.
struct InventoryEntry {
    int line = 0;         // line number in the file, from 1
    std::string address;  // as written, for the dialog's own check
    bool httpdOn = false;
    bool upnpOn = false;
    int port = 23;
    // How the connection goes, when the row says (empty: as the command
    // line says): an SSH jump host [USER@]HOST[:PORT], or a proxy command
    // template. In a batch run proxyCommand becomes the command the child
    // is given.
    std::string via;
    std::string proxyCommand;
};

// The routers of a batch run, read from a CSV file:
//
//   address,httpd,upnp,port
//   # a comment
//   192.168.0.1,on,off
//   10.0.0.1,off,off,2323
//   shop-12.example.test,ON,Off
//
// The header line names the columns, in any order and in any case: address,
// httpd and upnp are needed, port is optional (an empty value takes the
// default port), and so are via (an SSH jump host, as --via) and
// proxy_command (as --proxy-command), one of them per row. Other columns
// (a name or a site an administrator keeps)
// are read past and left alone; IgnoredColumns() names them. httpd and upnp
// are "on" or "off" in any case. Blank lines, rows of empty fields (",,")
// and lines whose first non-blank character is "#" are skipped. A field may
// be quoted ("..." with "" for a quote inside, and line breaks, which only
// a column not read may hold); spaces around unquoted fields are dropped; a
// CR before the line feed is part of the line ending. A file separated by
// semicolons is refused as such; a no-break or full-width space in a value
// is named in its line's message. A comma at the end of
// every line (as spreadsheets write them) is one more, empty column; a row
// may leave out columns after the last one read, and may end in empty
// fields the header does not name.
//
// Every address is checked as a single run would judge it, before anything
// runs: four decimal numbers 0-255 that the dialog accepts and a connection
// can go to, or a host name, whose form is checked here and which is looked
// up when its router's turn comes (CAddressResolver). The same address and
// port twice would race two sessions on one console, so that is refused
// too; addresses are compared as the connect reads them (127.035.100.001 is
// 127.35.100.1), names without regard to case or a final dot.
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
    // The header's columns that are not read, as written (unnamed ones
    // left out), and the header's line number.
    const std::vector<std::string>& IgnoredColumns() const { return m_ignoredColumns; }
    int HeaderLine() const { return m_nHeaderLine; }

private:
    struct Columns {
        int address = -1;
        int httpd = -1;
        int upnp = -1;
        int port = -1;
        int via = -1;
        int proxyCommand = -1;
        std::size_t count = 0;
        std::size_t needed = 0;  // fields up to the last column read
    };

    // A row as read so far: it goes on over the next line while a quoted
    // field in it is open.
    struct Record {
        int line = 0;  // where the row starts
        std::string text;
        std::vector<std::string> fields;
        bool split = false;  // fields read, or `reason` tells why not
        std::string reason;
        bool open = false;
    };

    bool TakeLine(Record& record, std::string_view current, int line, bool last);
    bool TakeRecord(const Record& record, int defaultPort);
    static bool SeparatedBySemicolons(const Record& header);
    bool ParseHeader(const std::vector<std::string>& fields, int line);
    void ParseRow(const std::vector<std::string>& fields, int line, int defaultPort);
    bool FieldCountFits(const std::vector<std::string>& fields, int line);
    bool CheckAddress(const std::string& address, int line);
    bool ParseOnOff(const std::string& value, const char* column, int line, bool& on);
    bool ParsePort(const std::string& value, int line, int& port);
    bool ParseRoute(const std::vector<std::string>& fields, int line, InventoryEntry& entry);
    void CheckDuplicates();
    void Problem(int line, const std::string& reason);

    static const char* const kOpenQuote;
    static bool SplitFields(std::string_view line, char separator, std::vector<std::string>& fields,
                            std::string& reason);
    static bool IsSkipped(std::string_view line);
    static std::string Lowered(std::string_view text);
    static std::string HiddenNameNote(const std::vector<std::string>& header, const char* column);
    static std::string ConnectKey(const std::string& address);

    Columns m_columns;
    bool m_bHaveHeader = false;
    int m_nHeaderLine = 0;
    std::vector<std::string> m_ignoredColumns;
    std::vector<InventoryEntry> m_entries;
    std::vector<std::string> m_problems;
    std::size_t m_nProblems = 0;
};

}  // namespace kestrel
