#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CCommandLine.h"

namespace kestrel {

class CControlMasters;
class CInventory;
struct InventoryEntry;
class CSecretText;

// `kestrel-cli --inventory FILE`: reads and checks the whole inventory (a
// bad line ends the program before anything is asked or sent), reads the
// one pair of passwords, runs every router as its own child (CBatchRunner),
// prints the results in the inventory's order with a progress line on a
// terminal, then the summary, and gives the exit status: 0 when every router
// succeeded, 8 when some did not, 128 + the signal that stopped it (130
// after Ctrl+C, 143 after SIGTERM, 129 after SIGHUP; 1 and 2 as a single run
// for a bad command line, password file or inventory).
class CBatchMode {
public:
    // Reads the passwords as a single run does (terminal or file).
    using PasswordReader =
        std::function<bool(CSecretText& login, CSecretText& admin, std::string& error)>;

    explicit CBatchMode(const CliOptions& options) : m_options(options) {}

    int Run(const PasswordReader& readPasswords);

private:
    std::vector<InventoryEntry> RoutedEntries(const CInventory& inventory,
                                              CControlMasters& masters) const;
    void ReportIgnoredColumns(const CInventory& inventory) const;
    void ReportProblems(const CInventory& inventory) const;

    const CliOptions& m_options;
};

}  // namespace kestrel
