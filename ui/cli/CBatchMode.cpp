#include "CBatchMode.h"

#include <unistd.h>

#include <chrono>
#include <iostream>

#include "CBatchReport.h"
#include "CBatchRunner.h"
#include "CBatchSummary.h"
#include "CControlMasters.h"
#include "CInventory.h"
#include "CProgressLine.h"
#include "CSecretText.h"
#include "ExitStatus.h"
#include "OutcomeTable.h"

namespace kestrel {

namespace {

constexpr const char* kProgram = "kestrel-cli: ";

}  // namespace

int CBatchMode::Run(const PasswordReader& readPasswords) {
    CInventory inventory;
    std::string error;
    if (!inventory.Load(m_options.inventory, m_options.port, error)) {
        std::cerr << kProgram << error << '\n';
        return EXIT_STATUS_USAGE;
    }
    ReportIgnoredColumns(inventory);
    if (!inventory.Ok()) {
        ReportProblems(inventory);
        // Refused as the dialog refuses an input it cannot use.
        return OutcomeOf(FailureKind::InputRefused).exitStatus;
    }
    CSecretText login;
    CSecretText admin;
    if (!readPasswords(login, admin, error)) {
        std::cerr << kProgram << error << '\n';
        return EXIT_STATUS_USAGE;
    }

    const auto start = std::chrono::steady_clock::now();
    CControlMasters masters;
    const std::vector<InventoryEntry> entries = RoutedEntries(inventory, masters);
    CBatchRunner runner(entries, m_options.jobs, login.WholeCharacters(), admin.WholeCharacters());
    CProgressLine progress(STDERR_FILENO, inventory.Entries().size());
    CBatchSummary summary;
    CBatchReport report(runner.Results(), m_options.json, [&progress](const std::string& line) {
        progress.Erase();
        std::cout << line << std::flush;
    });

    CBatchRunner::Events events;
    events.finished = [&](std::size_t index) {
        summary.Add(runner.Results()[index]);
        report.Finished(index);
        progress.Update(summary.Routers(), summary.Ok(), summary.Failed(), runner.RunningCount());
    };
    events.tick = [&progress] { progress.Tick(); };
    events.stopping = [&](std::size_t running) {
        progress.Erase();
        std::cerr << kProgram << "stopping: starting no more routers; " << running
                  << " running finish first (Ctrl+C or another signal ends them)\n";
        progress.Stopping(running);
    };
    events.ending = [&](std::size_t running) {
        progress.Erase();
        std::cerr << kProgram << "ending the " << running << " running\n";
        progress.Stopping(running);
    };
    events.limited = [&](std::size_t jobs, std::size_t limit) {
        std::cerr << kProgram << "running at most " << jobs
                  << " routers at once: the open-file limit is " << limit << '\n';
    };
    const bool ran = runner.Run(events, error);
    login.Wipe();
    admin.Wipe();
    if (!ran) {
        std::cerr << kProgram << error << '\n';
        return EXIT_STATUS_USAGE;
    }

    // The routers that never started, in their places.
    for (const RouterResult& result : runner.Results()) {
        if (!result.started) {
            summary.Add(result);
        }
    }
    report.Flush();
    progress.Erase();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    const bool interrupted = runner.Interrupted();
    std::cout << (m_options.json ? summary.Json(interrupted, elapsed) + "\n"
                                 : summary.Text(interrupted))
              << std::flush;

    if (runner.Interrupted()) {
        // As a shell reports a program the first signal ended (130 for Ctrl+C).
        return runner.StoppedBy() != 0 ? 128 + runner.StoppedBy() : EXIT_STATUS_INTERRUPTED;
    }
    return summary.Ok() == summary.Routers() ? EXIT_STATUS_SUCCESS : EXIT_STATUS_SOME_FAILED;
}

// Each router's proxy command: its row's jump host or command, else the
// command line's. Routers behind one jump host share its control master,
// which is ready before the first of them starts.
std::vector<InventoryEntry> CBatchMode::RoutedEntries(const CInventory& inventory,
                                                      CControlMasters& masters) const {
    std::vector<InventoryEntry> entries = inventory.Entries();
    for (InventoryEntry& entry : entries) {
        const bool ownRoute = !entry.via.empty() || !entry.proxyCommand.empty();
        const std::string& via = ownRoute ? entry.via : m_options.via;
        if (!via.empty()) {
            entry.proxyCommand = masters.ProxyCommandFor(via);
        } else if (!ownRoute) {
            entry.proxyCommand = m_options.proxyCommand;
        }
    }
    masters.WaitUntilReady();
    return entries;
}

// Once, so that a column meant to be read but misspelt does not go unseen.
void CBatchMode::ReportIgnoredColumns(const CInventory& inventory) const {
    const std::vector<std::string>& ignored = inventory.IgnoredColumns();
    if (ignored.empty()) {
        return;
    }
    std::string names;
    for (const std::string& name : ignored) {
        // Builds a quoted list: the names a and b become "a", "b".
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    std::cerr << kProgram << m_options.inventory << ", line " << inventory.HeaderLine()
              << (ignored.size() == 1 ? ": ignoring the column " : ": ignoring the columns ")
              << names << " (the columns read are address, httpd, upnp and port)\n";
}

void CBatchMode::ReportProblems(const CInventory& inventory) const {
    for (const std::string& problem : inventory.Problems()) {
        std::cerr << kProgram << m_options.inventory << ", " << problem << '\n';
    }
    // ProblemCount may exceed the number of messages kept: with 25 problems and 20 messages, the
    // line reads "and 5 more". The subtraction is unsigned, so the count must not be smaller than
    // the list.
    const std::size_t unshown = inventory.ProblemCount() - inventory.Problems().size();
    if (unshown > 0) {
        std::cerr << kProgram << "and " << unshown << " more\n";
    }
    std::cerr << kProgram << "nothing was run: the inventory has " << inventory.ProblemCount()
              << (inventory.ProblemCount() == 1 ? " problem\n" : " problems\n");
}

}  // namespace kestrel
