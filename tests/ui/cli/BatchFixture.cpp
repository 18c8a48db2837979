#include "BatchFixture.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "TestAddress.h"

namespace kestrel {

using namespace std::chrono_literals;
using routersim::Scenario;

Scenario WithPasswords(Scenario scenario) {
    scenario.loginPassword = kLogin;
    scenario.adminPassword = kAdmin;
    return scenario;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void ExpectNoPassword(const std::string& text) {
    EXPECT_EQ(text.find(kLogin), std::string::npos);
    EXPECT_EQ(text.find(kAdmin), std::string::npos);
}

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

bool BatchTest::WaitForConnections(std::size_t count) const {
    for (int i = 0; i < 1000 && Connections() < count; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return Connections() >= count;
}

std::vector<std::string> BatchTest::Args(const std::string& inventory,
                                         std::vector<std::string> more) {
    std::vector<std::string> args = {"--inventory", inventory, "--password-file", "-"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace kestrel
