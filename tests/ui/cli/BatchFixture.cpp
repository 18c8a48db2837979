/*
 * Starts simulated routers, writes the inventory rows that lead to them, and compares what a run
 * reported with what each simulator recorded. AddRouter fixes a router's address and port; Row,
 * Target and Args build the input and the expected output from these, so routers must be added
 * first. The report check picks members out of the JSON text by searching, without a parser, and
 * holds each one against the transcript.
 */
#include "BatchFixture.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "TestAddress.h"

namespace kestrel {

using namespace std::chrono_literals;
using routersim::RouterState;
using routersim::Scenario;

// A string member of a report line ("reached":"administrator"); "null" for null.
std::string ReportMember(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t value = at + key.size();
    // Null has no quotes and is answered first; a missing member gives an empty string instead, so
    // the two can be told apart.
    if (line.compare(value, 4, "null") == 0) {
        return "null";
    }
    // The search starts one past the value's first character to skip an opening quote. For
    // "saved":true, it stops at the comma and gives true; for a string it stops at the closing
    // quote, which is then added back. Values must not hold a comma or brace themselves.
    const std::size_t end = line.find_first_of("\",}", value + 1);
    return line.substr(value, end - value + (line[value] == '"' ? 1 : 0));
}

namespace {

// Each command of a report line with its fate.
std::map<std::string, std::string> Fates(const std::string& line) {
    static const std::regex entry(R"re(\{"command":"([^"]*)","result":"([^"]*)"\})re");
    std::map<std::string, std::string> fates;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), entry);
         it != std::sregex_iterator(); ++it) {
        // A command listed twice keeps its last fate and counts once, so the caller's check for
        // four entries also asks for four different commands.
        fates[(*it)[1]] = (*it)[2];
    }
    return fates;
}

// What the router typed was told, passwords left out.
std::vector<std::string> CommandsTyped(const routersim::Transcript& transcript) {
    std::vector<std::string> typed;
    for (std::size_t i = 0; i < transcript.lines.size(); ++i) {
        const auto& passwords = transcript.passwordLines;
        // The transcript marks passwords by their index in its lines, not by their text.
        if (std::find(passwords.begin(), passwords.end(), i) == passwords.end()) {
            typed.push_back(transcript.lines[i]);
        }
    }
    return typed;
}

bool Typed(const std::vector<std::string>& typed, const std::string& command) {
    return std::find(typed.begin(), typed.end(), command) != typed.end();
}

}  // namespace

// A router's report line checked against the router's own record of what it
// received, ran and saved: every accepted or refused command reached it,
// none said not sent did, "saved" means it saved what was asked, a save
// not sent or refused means it kept what it had, and a router said to have
// no unsaved changes runs what it saved.
void ExpectReportMatchesRecord(const std::string& line, const routersim::Simulator& router,
                               const RouterState& asked) {
    SCOPED_TRACE(line);
    const auto transcripts = router.Transcripts();
    // A failed ASSERT leaves this function only; the calling test goes on.
    ASSERT_LE(transcripts.size(), 1u);
    const routersim::Transcript record =
        transcripts.empty() ? routersim::Transcript{} : transcripts.front();
    // A router that was never contacted has no transcript, so the factory settings stand for what
    // it runs and has saved.
    const RouterState running = transcripts.empty() ? kFactory : record.running;
    const RouterState saved = transcripts.empty() ? kFactory : record.saved;
    const std::vector<std::string> typed = CommandsTyped(record);

    ASSERT_NE(ReportMember(line, "reached"), "null") << "the report says nothing of the router";
    const std::map<std::string, std::string> fates = Fates(line);
    ASSERT_EQ(fates.size(), 4u);
    for (const auto& [command, fate] : fates) {
        // A fate other than these three is not checked, as it makes no claim the transcript could
        // settle.
        if (fate == "accepted" || fate == "refused") {
            EXPECT_TRUE(Typed(typed, command)) << command;
        } else if (fate == "not-sent") {
            EXPECT_FALSE(Typed(typed, command)) << command;
        }
    }
    const std::string saveFate = fates.at("save");
    if (ReportMember(line, "saved") == "true") {
        EXPECT_EQ(saved, asked);
    } else if (saveFate == "not-sent" || saveFate == "refused") {
        EXPECT_EQ(saved, kFactory);
    }
    if (ReportMember(line, "unsaved_changes") == "false") {
        EXPECT_EQ(running, saved);
    }
    const std::string reached = ReportMember(line, "reached");
    // ReportMember returns strings with their quotes, so the quotes are part of the comparison.
    if (reached == "\"not-connected\"" || reached == "\"connecting\"") {
        EXPECT_TRUE(record.lines.empty());
    }
    if (ReportMember(line, "class") == "\"not_started\"") {
        EXPECT_EQ(router.ConnectionCount(), 0u);
    }
    if (ReportMember(line, "class") == "\"ok\"") {
        EXPECT_EQ(saved, asked);
    }
}

Scenario WithPasswords(Scenario scenario) {
    scenario.loginPassword = kLogin;
    scenario.adminPassword = kAdmin;
    return scenario;
}

void ExpectNoPassword(const std::string& text) {
    EXPECT_EQ(text.find(kLogin), std::string::npos);
    EXPECT_EQ(text.find(kAdmin), std::string::npos);
}

// The number of routers so far decides the place: the fifth has n = 4, takes the first address
// again (4 % 4 = 0) and asks for port 0, a free port chosen by the system. The real port is known
// only after Start, so it is read back then. A failed start returns before the router is added.
void BatchTest::AddRouter(const Scenario& scenario) {
    const int n = static_cast<int>(routers.size());
    Router router;
    router.address = TestLoopbackAddress(n % 4);
    router.simulator = std::make_unique<routersim::Simulator>(scenario);
    ASSERT_TRUE(router.simulator->Start(router.address, n < 4 ? 23 : 0))
        << router.simulator->StartError();
    router.port = router.simulator->Port();
    routers.push_back(std::move(router));
}

void BatchTest::AddRouters(std::size_t count, const Scenario& scenario) {
    for (std::size_t i = 0; i < count; ++i) {
        AddRouter(scenario);
    }
}

// Leaves the port field empty for port 23 but keeps its comma, so the row still has the four
// fields kHeader names.
std::string BatchTest::Row(std::size_t i, const char* httpd, const char* upnp) const {
    const Router& r = routers.at(i);
    return r.address + "," + httpd + "," + upnp + "," +
           (r.port == 23 ? "" : std::to_string(r.port)) + "\n";
}

std::string BatchTest::InventoryOfAll(const char* httpd, const char* upnp) const {
    std::string inventory = kHeader;
    for (std::size_t i = 0; i < routers.size(); ++i) {
        inventory += Row(i, httpd, upnp);
    }
    return inventory;
}

std::string BatchTest::Target(std::size_t i) const {
    const Router& r = routers.at(i);
    return r.port == 23 ? r.address : r.address + ":" + std::to_string(r.port);
}

std::size_t BatchTest::Connections() const {
    std::size_t count = 0;
    for (const Router& r : routers) {
        count += r.simulator->ConnectionCount();
    }
    return count;
}

// Polls up to 1000 times, 10 ms apart, so it gives up after about ten seconds; the count is read
// once more at the end to decide the result.
bool BatchTest::WaitForConnections(std::size_t count) const {
    for (int i = 0; i < 1000 && Connections() < count; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return Connections() >= count;
}

// The dash makes the program read the passwords from standard input, so a test passes them as the
// second argument of CliProcess::Run.
std::vector<std::string> BatchTest::Args(const std::string& inventory,
                                         std::vector<std::string> more) {
    std::vector<std::string> args = {"--inventory", inventory, "--password-file", "-"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace kestrel
