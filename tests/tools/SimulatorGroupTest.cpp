/*
 * Checks that simulated routers started as one group stay independent of each other. The first
 * test logs in to one router through RawClient, changes and saves a setting, and then compares the
 * saved state and transcript of that router with those of one nobody connected to. The second test
 * gives two routers a single transcript name and expects the group not to start. Both listen on
 * port 23 of separate loopback addresses, so the process needs the right to bind that port.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "RawClient.h"
#include "TestAddress.h"
#include "routersim/SimulatorGroup.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;
using routersim::RouterState;
using routersim::SimulatorGroup;

// A file that cannot be opened gives no lines, just like an empty one.
std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The reply is consumed up to and including the awaited text, so the next call cannot mistake an
// old prompt for its own. A failed ASSERT leaves only this helper; the calling test goes on.
void Exchange(RawClient& client, const std::string& line, const std::string& until) {
    ASSERT_TRUE(client.Send(line + "\r"));
    const std::string reply = client.ReadUntil(until);
    ASSERT_NE(reply.find(until), std::string::npos) << reply;
}

// Every router of the group has its own state and its own transcript file.
TEST(SimulatorGroupTest, EachRouterKeepsItsOwnStateAndTranscript) {
    // The process id keeps test runs at the same time out of each other's files, and {address}
    // gives each router its own name.
    const std::string pattern =
        "/tmp/kestrel-group-" + std::to_string(::getpid()) + "-{address}.jsonl";
    const std::vector<SimulatorGroup::Listen> listens = {{TestLoopbackAddress(0), 23},
                                                         {TestLoopbackAddress(1), 23}};
    const std::string files[2] = {SimulatorGroup::TranscriptFileFor(pattern, listens[0].address),
                                  SimulatorGroup::TranscriptFileFor(pattern, listens[1].address)};
    EXPECT_EQ(files[0], "/tmp/kestrel-group-" + std::to_string(::getpid()) + "-" +
                            listens[0].address + ".jsonl");
    routersim::Scenario scenario;
    scenario.transcriptFile = pattern;
    SimulatorGroup group;
    ASSERT_TRUE(group.Start(listens, scenario)) << group.StartError();

    RawClient client;
    ASSERT_TRUE(client.Connect(listens[0].address, 23));
    ASSERT_NE(client.ReadUntil("Password:").find("Password:"), std::string::npos);
    // The order matters: the first password leads to the "> " prompt, and "administrator" asks for
    // a second one before "# " appears, where the setting is changed.
    Exchange(client, "demo-login", "> ");
    Exchange(client, "administrator", "Password:");
    Exchange(client, "demo-admin", "# ");
    Exchange(client, "upnp use off", "# ");
    Exchange(client, "save", "# ");
    client.Close();
    // The client has closed by now; waiting for the router to finish that connection before Stop
    // lets the session end by itself.
    ASSERT_TRUE(group.Simulators()[0]->WaitForFinishedConnections(1, 5s));
    group.Stop();

    // Only the third flag differs between the routers: "upnp use off" and "save" reached the first
    // one alone.
    EXPECT_EQ(group.Simulators()[0]->Saved(), (RouterState{true, true, false}));
    EXPECT_EQ(group.Simulators()[1]->Saved(), (RouterState{true, true, true}));
    EXPECT_EQ(group.ConnectionCount(), 1u);
    // The single connection left a single line.
    EXPECT_EQ(FileLines(files[0]).size(), 1u);
    EXPECT_TRUE(FileLines(files[1]).empty());
    ::unlink(files[0].c_str());
}

// One file for several routers could get their lines mixed: refused, and
// nothing is left listening.
TEST(SimulatorGroupTest, RefusesOneTranscriptFileForSeveralRouters) {
    routersim::Scenario scenario;
    // This name has no {address} in it, so both routers would get the same file; the error has to
    // mention the missing placeholder.
    scenario.transcriptFile = "/tmp/kestrel-group-" + std::to_string(::getpid()) + ".jsonl";
    SimulatorGroup group;
    EXPECT_FALSE(
        group.Start({{TestLoopbackAddress(0), 23}, {TestLoopbackAddress(1), 23}}, scenario));
    EXPECT_NE(group.StartError().find("{address}"), std::string::npos);
    RawClient client;
    EXPECT_FALSE(client.Connect(TestLoopbackAddress(0), 23));
}

}  // namespace

}  // namespace kestrel
