// The built kestrel program on a real accessibility bus, heard the way a
// screen reader hears it: a session bus of the test's own (dbus-daemon),
// Debian's AT-SPI bus launcher with its registry, and a listener that turns
// the screen reader flag on and registers for events, under Xvfb. xdotool
// types through the X server. The listener prints every event it receives
// as one JSON line; the test reads them from its log.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestAddress.h"
#include "Xdotool.h"
#include "XvfbDisplay.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;

constexpr const char* kMainTitle = "^Kestrel$";

// What Orca says when it will not run beside another Orca of the user.
constexpr const char* kOtherOrca = "Another screen reader process is already running";

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Accepts(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    ::close(fd);
    return connected;
}

// One event as the listener printed it.
struct BusEvent {
    std::string path;    // the object that sent it
    std::string event;   // "Object:TextChanged", "Focus:Focus", ...
    std::string detail;  // "insert", "delete", "focused", ...
    std::vector<std::string> strings;
};

std::vector<BusEvent> ParseEvents(const std::string& log) {
    std::vector<BusEvent> events;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        if (!document.isObject()) {
            continue;
        }
        const QJsonObject object = document.object();
        BusEvent event{object["path"].toString().toStdString(),
                       object["event"].toString().toStdString(),
                       object["detail"].toString().toStdString(),
                       {}};
        for (const QJsonValue value : object["strings"].toArray()) {
            event.strings.push_back(value.toString().toStdString());
        }
        events.push_back(event);
    }
    return events;
}

bool Carries(const BusEvent& event, const std::string& text) {
    for (const std::string& s : event.strings) {
        if (s.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One object of an application's accessible tree as the tree reader
// printed it.
struct TreeNode {
    std::string path;
    std::string role;  // AT-SPI's role name: "radio button", "panel", ...
    std::string name;
    int index = -1;  // in its parent
    int children = 0;
    std::string parent;       // the path of the parent that lists it
    std::string namedParent;  // the path its Parent property gives
    bool checked = false;
};

std::vector<TreeNode> ParseTree(const std::string& output) {
    std::vector<TreeNode> nodes;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        nodes.push_back(
            {object["path"].toString().toStdString(), object["role"].toString().toStdString(),
             object["name"].toString().toStdString(), object["index"].toInt(-1),
             object["children"].toInt(), object["parent"].toString().toStdString(),
             object["named_parent"].toString().toStdString(), object["checked"].toBool()});
    }
    return nodes;
}

class AccessibilityBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {KESTREL_XVFB, KESTREL_XDOTOOL}) {
            ASSERT_EQ(::access(program, X_OK), 0)
                << "missing " << program << " (scripts/deps.sh installs it)";
        }
        char pattern[] = "/tmp/kestrel-atspi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_workdir = pattern;
        ASSERT_TRUE(m_display.Start(KESTREL_XVFB, Path("xvfb.log"))) << ReadFile(Path("xvfb.log"));
        m_xdotool = std::make_unique<Xdotool>(KESTREL_XDOTOOL, m_display.Name());
        m_environment = {"DISPLAY=" + m_display.Name(),
                         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + Path("session-bus"),
                         "XDG_RUNTIME_DIR=" + m_workdir, "QT_QPA_PLATFORM=xcb"};
        StartAccessibilityBus();
    }

    void TearDown() override {
        for (ChildProcess* child :
             {&m_kestrel, &m_router, &m_orca, &m_listener, &m_launcher, &m_sessionBus}) {
            child->Kill();
        }
        if (!m_workdir.empty() && !HasFailure() && !IsSkipped()) {
            std::filesystem::remove_all(m_workdir);
        } else if (!m_workdir.empty()) {
            std::cerr << "logs kept in " << m_workdir << "\n";
        }
    }

    std::string Path(const std::string& name) const { return m_workdir + "/" + name; }

    // The session bus and the accessibility bus behind it. Without them
    // there is nothing to listen on: the test is skipped, saying why.
    void StartAccessibilityBus() {
        for (const char* program : {KESTREL_DBUS_DAEMON, KESTREL_DBUS_SEND, KESTREL_ATSPI_LAUNCHER,
                                    KESTREL_SYSTEM_PYTHON}) {
            if (::access(program, X_OK) != 0) {
                GTEST_SKIP() << "no accessibility bus: " << program
                             << " is missing (scripts/deps.sh installs at-spi2-core, dbus, "
                                "python3-dbus, python3-gi)";
            }
        }
        const std::string address = "unix:path=" + Path("session-bus");
        ASSERT_TRUE(m_sessionBus.Start(
            {KESTREL_DBUS_DAEMON, "--session", "--nofork", "--address=" + address}, m_environment,
            Path("session-bus.log")));
        if (!WaitFor([&] { return std::filesystem::exists(Path("session-bus")); }, 10s)) {
            GTEST_SKIP() << "no accessibility bus: the session bus did not start: "
                         << ReadFile(Path("session-bus.log"));
        }
        ASSERT_TRUE(m_launcher.Start({KESTREL_ATSPI_LAUNCHER, "--launch-immediately"},
                                     m_environment, Path("launcher.log")));
        const bool launched = WaitFor(
            [&] {
                return ChildProcess::Output(
                           {KESTREL_DBUS_SEND, "--session", "--print-reply", "--dest=org.a11y.Bus",
                            "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                           m_environment, 5s)
                    .has_value();
            },
            10s);
        if (!launched) {
            GTEST_SKIP() << "no accessibility bus: the AT-SPI bus launcher did not answer: "
                         << ReadFile(Path("launcher.log"));
        }
    }

    // A screen reader's listener for these events, registered before the
    // program starts.
    void Listen(const std::vector<std::string>& events) {
        std::vector<std::string> argv = {KESTREL_SYSTEM_PYTHON, KESTREL_ATSPI_LISTENER};
        argv.insert(argv.end(), events.begin(), events.end());
        ASSERT_TRUE(m_listener.Start(argv, m_environment, Path("events.log")));
        ASSERT_TRUE(WaitFor([&] {
            return ReadFile(Path("events.log")).find("ready\n") != std::string::npos ||
                   !m_listener.Running();
        }));
        ASSERT_TRUE(m_listener.Running()) << ReadFile(Path("events.log"));
    }

    // The program, shown, with the focus in its first field.
    void StartKestrel() {
        const char* lsanOptions = std::getenv("LSAN_OPTIONS");
        std::vector<std::string> environment = m_environment;
        environment.push_back(std::string("LSAN_OPTIONS=") +
                              (lsanOptions ? std::string(lsanOptions) + ":" : "") +
                              "suppressions=" KESTREL_LSAN_SUPPRESSIONS);
        ASSERT_TRUE(m_kestrel.Start({KESTREL_PROGRAM}, environment, Path("kestrel.log")));
        ASSERT_TRUE(WaitFor([&] { return m_xdotool->Windows(kMainTitle).size() == 1; }))
            << ReadFile(Path("kestrel.log"));
        ASSERT_TRUE(WaitFor([&] { return !Events("Focus:Focus").empty(); }))
            << "no focus event reached the listener\n"
            << ReadFile(Path("events.log"));
    }

    // Debian's screen reader, with settings of its own in the work folder,
    // writing what it speaks to its debug log line by line. Skipped when
    // it is missing, or when it refuses to run beside another Orca of the
    // same user (a desktop's, or another test run's).
    void StartOrca() {
        if (::access(KESTREL_ORCA, X_OK) != 0) {
            GTEST_SKIP() << "no screen reader: " << KESTREL_ORCA
                         << " is missing (scripts/deps.sh installs orca)";
        }
        std::vector<std::string> environment = m_environment;
        environment.push_back("HOME=" + m_workdir);
        environment.push_back("LANG=C.UTF-8");
        ASSERT_TRUE(m_orca.Start({KESTREL_SYSTEM_PYTHON, KESTREL_ORCA_LINE_BUFFERED, KESTREL_ORCA,
                                  "--debug-file=" + Path("orca-debug.log")},
                                 environment, Path("orca.log")));
        const bool spoke = WaitFor([&] { return !Spoken().empty() || !m_orca.Running(); });
        if (!m_orca.Running() && ReadFile(Path("orca.log")).find(kOtherOrca) != std::string::npos) {
            GTEST_SKIP() << "the screen reader did not start: " << ReadFile(Path("orca.log"));
        }
        ASSERT_TRUE(spoke && m_orca.Running()) << ReadFile(Path("orca.log"));
    }

    // Each utterance the screen reader has spoken so far.
    std::vector<std::string> Spoken() const {
        constexpr const char* kMarker = "SPEECH OUTPUT: '";
        std::vector<std::string> spoken;
        std::istringstream lines(ReadFile(Path("orca-debug.log")));
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t at = line.find(kMarker);
            if (at != std::string::npos) {
                const std::size_t begin = at + std::string(kMarker).size();
                spoken.push_back(line.substr(begin, line.find('\'', begin) - begin));
            }
        }
        return spoken;
    }

    bool WaitForSpoken(const std::string& utterance) const {
        return WaitFor([&] {
            const std::vector<std::string> spoken = Spoken();
            return std::find(spoken.begin(), spoken.end(), utterance) != spoken.end();
        });
    }

    // The router simulator on a loopback address of the test's own.
    void StartRouter() {
        m_address = TestLoopbackAddress();
        ASSERT_TRUE(m_router.Start({KESTREL_ROUTERSIM, "--listen", m_address + ":23"}, {},
                                   Path("router.log")));
        ASSERT_TRUE(WaitFor([&] { return Accepts(m_address, 23) || !m_router.Running(); }));
        ASSERT_TRUE(m_router.Running()) << ReadFile(Path("router.log"));
    }

    // Every object on the accessibility bus, read as a screen reader reads
    // the tree.
    std::vector<TreeNode> Tree() const {
        const std::optional<std::string> output =
            ChildProcess::Output({KESTREL_SYSTEM_PYTHON, KESTREL_ATSPI_TREE}, m_environment, 20s);
        return output ? ParseTree(*output) : std::vector<TreeNode>{};
    }

    std::vector<BusEvent> Events(const std::string& kind = "") const {
        std::vector<BusEvent> events = ParseEvents(ReadFile(Path("events.log")));
        std::erase_if(events, [&](const BusEvent& e) { return !kind.empty() && e.event != kind; });
        return events;
    }

    // Waits until an event from the listener carries `text`; the events
    // before it have arrived too, as the bus keeps a sender's order.
    bool WaitForEventCarrying(const std::string& text) const {
        return WaitFor([&] {
            for (const BusEvent& event : Events()) {
                if (Carries(event, text)) {
                    return true;
                }
            }
            return false;
        });
    }

    std::string m_workdir;
    XvfbDisplay m_display;
    std::unique_ptr<Xdotool> m_xdotool;
    std::vector<std::string> m_environment;
    ChildProcess m_sessionBus;
    ChildProcess m_launcher;
    ChildProcess m_listener;
    ChildProcess m_router;
    ChildProcess m_orca;
    ChildProcess m_kestrel;
    std::string m_address;
};

// Typing, pasting, erasing and clearing in both password fields: no event
// on the bus carries a character of a password. The address field is
// typed into first and last, so its events show that the listener hears
// the program and that everything sent in between has arrived. The text
// pasted is copied from the address field.
TEST_F(AccessibilityBusTest, NoPasswordCharacterLeavesThePasswordFields) {
    Listen({"object:text-changed", "object:state-changed:focused", "focus:"});
    StartKestrel();
    const std::string pasted = "PqZ";
    const std::string login = "QzXw";
    const std::string admin = "JvKy";

    ASSERT_TRUE(m_xdotool->Type(pasted));
    ASSERT_TRUE(m_xdotool->Keys({"ctrl+a", "ctrl+c", "Tab"}));
    ASSERT_TRUE(m_xdotool->Type(login));
    ASSERT_TRUE(m_xdotool->Keys({"ctrl+v", "BackSpace", "BackSpace", "Tab"}));
    ASSERT_TRUE(m_xdotool->Type(admin));
    ASSERT_TRUE(
        m_xdotool->Keys({"BackSpace", "ctrl+a", "Delete", "shift+Tab", "shift+Tab", "End"}));
    ASSERT_TRUE(m_xdotool->Type("!"));
    ASSERT_TRUE(WaitForEventCarrying("!")) << ReadFile(Path("events.log"));

    std::string addressField;
    for (const BusEvent& event : Events("Object:TextChanged")) {
        if (Carries(event, "!")) {
            addressField = event.path;
        }
    }
    int heardFromTheAddressField = 0;
    for (const BusEvent& event : Events()) {
        if (event.path == addressField) {
            ++heardFromTheAddressField;
            continue;
        }
        for (const std::string& s : event.strings) {
            // Object references (paths, bus names) name no text.
            if (s.empty() || s[0] == '/' || s[0] == ':') {
                continue;
            }
            EXPECT_EQ(s.find_first_of(pasted + login + admin), std::string::npos)
                << event.event << " " << event.detail << " from " << event.path << ": " << s;
        }
    }
    EXPECT_GT(heardFromTheAddressField, 0);
}

// Enter in the last field starts an execution, whose first step locks the
// controls. Between the press and the success box the focus moves at most
// once (Qt used to walk it through every control being disabled, each
// step spoken); the box then takes the focus, and when it is answered the
// focus is back in the address field.
TEST_F(AccessibilityBusTest, LockingTheControlsMovesTheFocusAtMostOnce) {
    Listen({"object:state-changed:focused", "focus:"});
    StartRouter();
    StartKestrel();
    const std::string addressField = Events("Focus:Focus").front().path;
    ASSERT_TRUE(m_xdotool->Type(m_address));
    ASSERT_TRUE(m_xdotool->Keys({"Tab"}));
    ASSERT_TRUE(m_xdotool->Type("demo-login"));
    ASSERT_TRUE(m_xdotool->Keys({"Tab"}));
    ASSERT_TRUE(m_xdotool->Type("demo-admin"));
    // The focus has reached the third field.
    ASSERT_TRUE(WaitFor([&] {
        std::vector<std::string> distinct;
        for (const BusEvent& e : Events("Focus:Focus")) {
            if (distinct.empty() || distinct.back() != e.path) {
                distinct.push_back(e.path);
            }
        }
        return distinct.size() == 3;
    })) << ReadFile(Path("events.log"));
    const std::size_t before = Events("Focus:Focus").size();

    ASSERT_TRUE(m_xdotool->Keys({"Return"}));
    ASSERT_TRUE(WaitFor([&] { return m_xdotool->Windows(kMainTitle).size() == 2; }))
        << ReadFile(Path("kestrel.log"));
    // The box takes the focus last; what came before it moved in the
    // main window.
    ASSERT_TRUE(WaitFor([&] { return Events("Focus:Focus").size() > before; }));
    std::this_thread::sleep_for(1s);
    const std::vector<BusEvent> focus = Events("Focus:Focus");
    const std::size_t moves = focus.size() - before - 1;
    std::string heard;
    for (std::size_t i = before; i < focus.size(); ++i) {
        heard += focus[i].path + "\n";
    }
    EXPECT_LE(moves, 1u) << "focus events after the press:\n" << heard;

    ASSERT_TRUE(m_xdotool->Keys({"Return"}));
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<BusEvent> now = Events("Focus:Focus");
        return m_xdotool->Windows(kMainTitle).size() == 1 && now.back().path == addressField;
    })) << ReadFile(Path("events.log"));
}

// A screen reader names a radio button's group after the panel it lies in
// and counts "1 of 2" from the button's place among the panel's children.
// Each ON/OFF pair is the whole of a panel named with the label of its
// frame, ON first, and the dialog's starting choice (OFF) is heard checked.
TEST_F(AccessibilityBusTest, EachRadioPairIsAGroupNamedAfterItsLabel) {
    Listen({"focus:"});
    StartKestrel();
    const std::vector<TreeNode> tree = Tree();
    ASSERT_FALSE(tree.empty()) << "the tree reader read nothing";
    const auto find = [&](const std::string& path) -> const TreeNode* {
        for (const TreeNode& node : tree) {
            if (node.path == path) {
                return &node;
            }
        }
        return nullptr;
    };
    struct Expected {
        std::string group;
        std::string button;
        int position;  // 1-based, as spoken
        bool checked;
    };
    const std::vector<Expected> table = {
        {"httpd serviceコマンド", "ON", 1, false},
        {"httpd serviceコマンド", "OFF", 2, true},
        {"upnp useコマンド", "ON", 1, false},
        {"upnp useコマンド", "OFF", 2, true},
    };
    std::vector<const TreeNode*> buttons;
    for (const TreeNode& node : tree) {
        if (node.role == "radio button") {
            buttons.push_back(&node);
        }
    }
    ASSERT_EQ(buttons.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TreeNode* parent = find(buttons[i]->parent);
        ASSERT_NE(parent, nullptr);
        SCOPED_TRACE(table[i].group + " " + table[i].button);
        EXPECT_TRUE(buttons[i]->name.ends_with(" " + table[i].button)) << buttons[i]->name;
        EXPECT_EQ(parent->role, "panel");
        EXPECT_EQ(parent->name, table[i].group);
        EXPECT_EQ(buttons[i]->index + 1, table[i].position);
        EXPECT_EQ(parent->children, 2);
        EXPECT_EQ(buttons[i]->checked, table[i].checked);
    }
    // Going up the tree meets what going down met: the parent that lists
    // an object, and its place in that list.
    std::map<std::string, int> listed;
    for (const TreeNode& node : tree) {
        if (!node.parent.empty()) {
            EXPECT_EQ(node.namedParent, node.parent) << node.role << " " << node.name;
            EXPECT_EQ(node.index, listed[node.parent]++) << node.role << " " << node.name;
        }
    }
}

// Debian's screen reader, Orca, says a radio group's name when the focus
// enters it, before the button's own name; Tab goes from the last field
// into the httpd pair and from its OFF into the upnp pair.
TEST_F(AccessibilityBusTest, OrcaSaysEachGroupsNameOnEnteringIt) {
    StartOrca();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    Listen({"focus:"});
    StartKestrel();
    ASSERT_TRUE(WaitForSpoken("IPアドレス text.")) << ReadFile(Path("orca-debug.log"));

    ASSERT_TRUE(m_xdotool->Keys({"Tab", "Tab", "Tab"}));
    EXPECT_TRUE(WaitForSpoken("httpd serviceコマンド panel.")) << ReadFile(Path("orca-debug.log"));
    ASSERT_TRUE(m_xdotool->Keys({"Tab", "Tab"}));
    EXPECT_TRUE(WaitForSpoken("upnp useコマンド panel.")) << ReadFile(Path("orca-debug.log"));
}

}  // namespace

}  // namespace kestrel
