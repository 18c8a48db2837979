// The built kestrel program on a real X server (Xvfb, no window manager),
// used the way a person uses it: xdotool moves the pointer, clicks and types
// through the X server, which delivers the events to whatever window and
// control lie under the pointer or hold the focus. The router is the
// simulator program on a loopback address of the test's own; what it saved
// is read from its transcript. The test reads the screen only through the
// X server too: window titles and places, and pictures of the windows,
// which become the README's screenshots.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "CDialogUnits.h"
#include "CQtWindowSystem.h"
#include "ChildProcess.h"
#include "DialogTemplate.h"
#include "DialogTexts.h"
#include "ResourceIds.h"
#include "TestAddress.h"
#include "WmName.h"
#include "Xdotool.h"
#include "XvfbDisplay.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;

constexpr const char* kLoginPassword = "demo-login";
constexpr const char* kAdminPassword = "demo-admin";
constexpr const char* kMainTitle = "^Kestrel$";  // the main window and its message boxes
constexpr const char* kAboutTitle = "^バージョン情報 Kestrel$";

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

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The saved state from the simulator's transcript line of the last
// connection that typed "save": {"consoleInfo":..,"httpd":..,"upnp":..}.
std::string SavedState(const std::string& transcript) {
    std::istringstream lines(transcript);
    std::string line;
    std::string saved;
    while (std::getline(lines, line)) {
        const auto start = line.find("\"saved\":{");
        if (line.find("\"save\"") == std::string::npos || start == std::string::npos) {
            continue;
        }
        const auto end = line.find('}', start);
        saved = line.substr(start + 8, end - start - 7);
    }
    return saved;
}

std::string ScreenshotPath(const std::string& name) {
    QDir().mkpath(QStringLiteral(KESTREL_SCREENSHOT_DIR));
    return std::string(KESTREL_SCREENSHOT_DIR) + "/" + name;
}

class KestrelOnXTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {KESTREL_XVFB, KESTREL_XDOTOOL}) {
            ASSERT_EQ(::access(program, X_OK), 0)
                << "missing " << program << " (scripts/deps.sh installs Xvfb and xdotool)";
        }
        char pattern[] = "/tmp/kestrel-x11-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_workdir = pattern;
        ASSERT_TRUE(m_display.Start(KESTREL_XVFB, Path("xvfb.log"))) << ReadFile(Path("xvfb.log"));
        m_xdotool = std::make_unique<Xdotool>(KESTREL_XDOTOOL, m_display.Name());

        // The test's own connection to the same server: fonts for the
        // layout, and pictures of the windows.
        ::setenv("DISPLAY", m_display.Name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("XDG_RUNTIME_DIR", m_workdir.c_str(), 1);
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
        m_windowSystem = std::make_unique<CQtWindowSystem>();

        m_address = TestLoopbackAddress();
        ASSERT_TRUE(m_router.Start({KESTREL_ROUTERSIM, "--listen", m_address + ":23",
                                    "--transcript", Path("transcript.jsonl")},
                                   {}, Path("router.log")));
        ASSERT_TRUE(WaitFor([&] { return Accepts(m_address, 23) || !m_router.Running(); }));
        ASSERT_TRUE(m_router.Running()) << ReadFile(Path("router.log"));

        const char* lsanOptions = std::getenv("LSAN_OPTIONS");
        const std::string suppressions = std::string("LSAN_OPTIONS=") +
                                         (lsanOptions ? std::string(lsanOptions) + ":" : "") +
                                         "suppressions=" KESTREL_LSAN_SUPPRESSIONS;
        ASSERT_TRUE(m_kestrel.Start({KESTREL_PROGRAM}, {suppressions}, Path("kestrel.log")));
        ASSERT_TRUE(WaitFor([&] { return m_xdotool->Windows(kMainTitle).size() == 1; }))
            << ReadFile(Path("kestrel.log"));
        m_mainWindow = m_xdotool->Windows(kMainTitle).front();
        const std::optional<QRect> area = m_xdotool->Geometry(m_mainWindow);
        ASSERT_TRUE(area);
        m_mainArea = *area;
        m_dialog = FindDialogTemplate(IDD_MAIN);
        ASSERT_NE(m_dialog, nullptr);
        const CDialogUnits units(CQtWindowSystem::DialogFont(*m_dialog));
        // The window has the template's size in the dialog font's units.
        ASSERT_EQ(m_mainArea.size(),
                  QSize(units.ToPixelsX(m_dialog->width), units.ToPixelsY(m_dialog->height)));
    }

    void TearDown() override {
        m_kestrel.Kill();
        m_router.Kill();
        m_windowSystem.reset();
        m_application.reset();
        if (!m_workdir.empty() && !HasFailure()) {
            std::filesystem::remove_all(m_workdir);
        } else if (!m_workdir.empty()) {
            std::cerr << "logs kept in " << m_workdir << "\n";
        }
    }

    std::string Path(const std::string& name) const { return m_workdir + "/" + name; }

    // The centre of a control on the screen, from its template position.
    QPoint CentreOf(int controlId) const {
        const ControlTemplate* control = FindControl(*m_dialog, controlId);
        const CDialogUnits units(CQtWindowSystem::DialogFont(*m_dialog));
        const QRect area = units.ToPixels(control->x, control->y, control->width, control->height);
        return m_mainArea.topLeft() + area.center();
    }

    void ClickControl(int controlId) const { ASSERT_TRUE(m_xdotool->Click(CentreOf(controlId))); }

    // The one message box over the main window, once it is shown.
    std::optional<unsigned long> WaitForMessageBox() const {
        std::optional<unsigned long> box;
        WaitFor([&] {
            for (unsigned long window : m_xdotool->Windows(kMainTitle)) {
                if (window != m_mainWindow) {
                    box = window;
                }
            }
            return box.has_value();
        });
        return box;
    }

    bool WindowGone(unsigned long window) const {
        return WaitFor([&] {
            for (unsigned long shown : m_xdotool->Windows(".")) {
                if (shown == window) {
                    return false;
                }
            }
            return true;
        });
    }

    // Where the OK button of a box with this text lies in the box: Qt lays
    // out a box of the same text and font the same way in this process.
    // Checked against the real box's size.
    std::optional<QPoint> OkButtonIn(const QRect& realBox, const std::string& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrel"),
                        QString::fromStdString(text), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setFont(CQtWindowSystem::DialogFont(*m_dialog));
        box.show();
        if (!QTest::qWaitForWindowExposed(&box)) {
            return std::nullopt;
        }
        const QSize size = box.size();
        const QPushButton* ok = qobject_cast<QPushButton*>(box.button(QMessageBox::Ok));
        const QPoint centre = ok->mapTo(&box, ok->rect().center());
        box.hide();
        EXPECT_EQ(size, realBox.size());
        return size == realBox.size() ? std::optional<QPoint>(centre) : std::nullopt;
    }

    // A picture of one window as the X server shows it.
    void Screenshot(unsigned long window, const std::string& name) const {
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
        EXPECT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(QString::fromStdString(ScreenshotPath(name))));
    }

    // The success box: a picture of it if asked, then OK by the mouse, or
    // by Enter.
    void AnswerSuccessBox(const std::string& expectedText, bool byMouse,
                          const std::string& screenshot = "") {
        const std::optional<unsigned long> box = WaitForMessageBox();
        ASSERT_TRUE(box) << ReadFile(Path("kestrel.log"));
        const std::optional<QRect> area = m_xdotool->Geometry(*box);
        ASSERT_TRUE(area);
        if (!screenshot.empty()) {
            // The box draws itself once it is mapped.
            std::this_thread::sleep_for(300ms);
            Screenshot(*box, screenshot);
        }
        if (byMouse) {
            std::string shown = expectedText;
            shown.replace(shown.find("\r\n"), 2, "\n");
            const std::optional<QPoint> ok = OkButtonIn(*area, shown);
            ASSERT_TRUE(ok);
            ASSERT_TRUE(m_xdotool->Click(area->topLeft() + *ok));
        } else {
            ASSERT_TRUE(m_xdotool->Keys({"Return"}));
        }
        ASSERT_TRUE(WindowGone(*box));
    }

    std::string WaitForSavedState() const {
        std::string saved;
        WaitFor([&] {
            saved = SavedState(ReadFile(Path("transcript.jsonl")));
            return !saved.empty();
        });
        return saved;
    }

    std::string m_workdir;
    XvfbDisplay m_display;
    std::unique_ptr<Xdotool> m_xdotool;
    int m_argc = 1;
    char m_name[20] = "kestrel_x11_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<CQtWindowSystem> m_windowSystem;
    std::string m_address;
    ChildProcess m_router;
    ChildProcess m_kestrel;
    unsigned long m_mainWindow = 0;
    QRect m_mainArea;
    const DialogTemplate* m_dialog = nullptr;
};

// Every step by the mouse: click each field and type into it, click httpd
// ON and upnp OFF, click 実行, click the OK of the success box, and click
// キャンセル, which ends the program.
TEST_F(KestrelOnXTest, AWholeExecutionByMouse) {
    ClickControl(IDC_ADDRESS);
    ASSERT_TRUE(m_xdotool->Type(m_address));
    ClickControl(IDC_LOGIN_PASSWORD);
    ASSERT_TRUE(m_xdotool->Type(kLoginPassword));
    ClickControl(IDC_ADMIN_PASSWORD);
    ASSERT_TRUE(m_xdotool->Type(kAdminPassword));
    ClickControl(IDC_HTTPD_ON);
    ClickControl(IDC_UPNP_OFF);
    // The window as the user sees it now, for the README.
    std::this_thread::sleep_for(200ms);
    Screenshot(m_mainWindow, "main-dialog.png");
    ClickControl(IDC_EXECUTE);

    AnswerSuccessBox(dialog_texts::SuccessText("on", "off"), true, "message-box.png");
    EXPECT_NE(WaitForSavedState().find(R"("httpd":true,"upnp":false)"), std::string::npos)
        << ReadFile(Path("transcript.jsonl"));

    ClickControl(IDCANCEL);
    EXPECT_EQ(m_kestrel.Wait(10s), 0) << ReadFile(Path("kestrel.log"));
}

// Every step by the keyboard: the focus starts in the address field; Tab
// to each field and type, Tab to upnp ON and Space, Enter for 実行, Enter
// for the box's OK; then F1 opens the About box and Enter closes it; Esc
// ends the program.
TEST_F(KestrelOnXTest, AWholeExecutionByKeyboard) {
    ASSERT_TRUE(m_xdotool->Type(m_address));
    ASSERT_TRUE(m_xdotool->Keys({"Tab"}));
    ASSERT_TRUE(m_xdotool->Type(kLoginPassword));
    ASSERT_TRUE(m_xdotool->Keys({"Tab"}));
    ASSERT_TRUE(m_xdotool->Type(kAdminPassword));
    // httpd ON, httpd OFF (checked from the start), upnp ON.
    ASSERT_TRUE(m_xdotool->Keys({"Tab", "Tab", "Tab", "space", "Return"}));

    AnswerSuccessBox(dialog_texts::SuccessText("off", "on"), false);
    EXPECT_NE(WaitForSavedState().find(R"("httpd":false,"upnp":true)"), std::string::npos)
        << ReadFile(Path("transcript.jsonl"));

    ASSERT_TRUE(m_xdotool->Keys({"F1"}));
    ASSERT_TRUE(WaitFor([&] { return m_xdotool->Windows(kAboutTitle).size() == 1; }));
    const unsigned long about = m_xdotool->Windows(kAboutTitle).front();
    // Both title properties name it, the old one read as window managers
    // that know only WM_NAME read it.
    EXPECT_EQ(WmNameOf(about), "バージョン情報 Kestrel");
    EXPECT_EQ(WmNameOf(m_mainWindow), "Kestrel");
    std::this_thread::sleep_for(300ms);
    Screenshot(about, "about-box.png");
    ASSERT_TRUE(m_xdotool->Keys({"Return"}));
    ASSERT_TRUE(WindowGone(about));

    ASSERT_TRUE(m_xdotool->Keys({"Escape"}));
    EXPECT_EQ(m_kestrel.Wait(10s), 0) << ReadFile(Path("kestrel.log"));
}

}  // namespace

}  // namespace kestrel

// Under LeakSanitizer: what Qt's X platform leaves of libdbus at exit is
// not this program's (lsan.supp says the same for kestrel).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
