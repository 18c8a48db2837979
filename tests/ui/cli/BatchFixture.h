// What the batch-run tests share: kestrel-cli --inventory against several
// simulated routers over loopback, with passwords found nowhere else.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "TextLines.h"
#include "routersim/Simulator.h"

namespace kestrel {

// Passwords that appear nowhere else, so finding them anywhere is a leak.
inline const std::string kLogin = "batch-login-7q";
inline const std::string kAdmin = "batch-admin-3x";
inline const std::string kPasswords = kLogin + "\n" + kAdmin + "\n";
inline const routersim::RouterState kFactory{true, true, true};
inline const std::string kHeader = "address,httpd,upnp,port\n";

routersim::Scenario WithPasswords(routersim::Scenario scenario = routersim::Scenario{});
void ExpectNoPassword(const std::string& text);
// A member of a report line as written ("\"administrator\"", "true", "null");
// empty when it is missing.
std::string ReportMember(const std::string& line, const std::string& name);
// Checks a router's report line (a single run's or a batch's JSON object)
// against the router's own record of what it received, ran and saved.
void ExpectReportMatchesRecord(const std::string& line, const routersim::Simulator& router,
                               const routersim::RouterState& asked);

struct Router {
    std::string address;
    int port = 23;
    std::unique_ptr<routersim::Simulator> simulator;
};

// Routers on this process's four loopback addresses: the first four on port
// 23, the others on ports of their own.
class BatchTest : public ::testing::Test {
protected:
    void AddRouter(const routersim::Scenario& scenario = WithPasswords());
    void AddRouters(std::size_t count, const routersim::Scenario& scenario = WithPasswords());
    // The inventory row of router i; port 23 is left to the default.
    std::string Row(std::size_t i, const char* httpd, const char* upnp) const;
    // The whole inventory: every router, each with the same choices.
    std::string InventoryOfAll(const char* httpd, const char* upnp) const;
    // What the result line names it by.
    std::string Target(std::size_t i) const;
    std::size_t Connections() const;
    bool WaitForConnections(std::size_t count) const;
    static std::vector<std::string> Args(const std::string& inventory,
                                         std::vector<std::string> more = {});

    std::vector<Router> routers;
};

}  // namespace kestrel
