#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CChildReport.h"

namespace kestrel {

class CPasswordFrame;
struct InventoryEntry;

// One router of a batch run: this same program run as a child with
//   --address=A --httpd X --upnp Y --port N --password-file - --json
// so it does exactly what a single run would. The two passwords go down a
// pipe to its standard input (CPasswordFrame; never its arguments or
// environment); its standard output, the JSON report (CChildReport), comes back through another
// pipe; its standard error, the dialog's messages as text, is dropped (the report carries them).
// The child gets a process group of its own, so a Ctrl+C on the terminal or console reaches only
// this program, which decides what the child is told. How the child is started, watched and ended
// is the system's own (posix/SpawnedChild.h, win32/CreatedChild.h).
class CRouterProcess {
public:
    CRouterProcess();
    ~CRouterProcess();
    CRouterProcess(const CRouterProcess&) = delete;
    CRouterProcess& operator=(const CRouterProcess&) = delete;

    // False, with `error` telling why, when the child could not be started.
    bool Start(const InventoryEntry& entry, std::string_view login, std::string_view admin,
               std::string& error);

    // The report has been read to its end and the process has ended (and,
    // where the system wants it, its end has been collected).
    bool Done();
    // Complete once Done().
    const CChildReport& Report() const { return m_report; }

private:
    // The system's own child: how it is started, watched and ended
    // (posix/SpawnedChild.h, win32/CreatedChild.h).
    struct System;
    // The batch run's wait is the system's own too and works on that part.
    friend class CBatchRunner;
    System& Child() { return *m_pSystem; }
    const System& Child() const { return *m_pSystem; }

    // The system's child start: `arguments` follow the program's own name;
    // `passwords` go to its standard input, which is then closed.
    bool StartChild(const std::vector<std::string>& arguments, const CPasswordFrame& passwords,
                    std::string& error);
    // The child's arguments after the program's own name.
    static std::vector<std::string> ChildArguments(const InventoryEntry& entry);
    static std::vector<std::string> RouterArguments(const InventoryEntry& entry);

    // Filled by the system's part, which goes first.
    CChildReport m_report;
    std::unique_ptr<System> m_pSystem;
};

}  // namespace kestrel
