// The Win32 window system with its real native windows, in process under
// Xvfb: the dialogs built from their templates, the input through the
// native queue, the system's message boxes, the system menu, against the
// router simulator over loopback TCP port 23.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "CRouterSession.h"
#include "DialogTemplate.h"
#include "KestrelVersion.h"
#include "ResourceIds.h"
#include "TestAddress.h"
#include "WideText.h"
#include "Win32DialogHarness.h"
#include "routersim/Simulator.h"

// After the program's own headers, always.
#include "NativeWindows.h"

namespace kestrel {

namespace {

const std::string kSuccessOnOff =
    "'httpd service'コマンドを'on'に設定しました。\r\n'upnp use'コマンドを'off'に設定しました。";

::HWND AsNative(void* window) {
    return static_cast<::HWND>(window);
}

std::string WindowText(void* window) {
    wchar_t text[256] = {};
    const int length = ::GetWindowTextW(AsNative(window), text, 256);
    return Utf8FromWide(std::wstring(text, static_cast<std::size_t>(length)));
}

LONG StyleOf(void* window) {
    return ::GetWindowLongW(AsNative(window), GWL_STYLE);
}

std::vector<std::string> Texts(const std::vector<ShownBox>& boxes) {
    std::vector<std::string> texts;
    for (const ShownBox& box : boxes) {
        texts.push_back(box.text);
    }
    return texts;
}

// Every box of the tool: the warning icon, one OK button, "Kestrel", owned
// by the main window.
void ExpectToolMessageBoxes(const std::vector<ShownBox>& boxes) {
    for (const ShownBox& box : boxes) {
        EXPECT_EQ(box.caption, "Kestrel") << box.text;
        EXPECT_TRUE(box.hasIcon) << box.text;
        EXPECT_EQ(box.buttonCount, 1) << box.text;
        EXPECT_EQ(box.buttonText, "OK") << box.text;
        EXPECT_TRUE(box.ownedByMainWindow) << box.text;
    }
}

// A control's place in its dialog's client area, in pixels.
RECT PlaceInDialog(void* dialog, void* control) {
    RECT place{};
    ::GetWindowRect(AsNative(control), &place);
    ::MapWindowPoints(nullptr, AsNative(dialog), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

TEST(Win32MainDialogTest, StartsFromTheTemplateWithTheFocusOnTheAddressAndTabsInCreationOrder) {
    Win32DialogHarness h;
    void* window = h.Native();
    EXPECT_TRUE(::IsWindowVisible(AsNative(window)));
    EXPECT_EQ(WindowText(window), "Kestrel");
    EXPECT_TRUE(::GetWindowLongW(AsNative(window), GWL_EXSTYLE) & WS_EX_APPWINDOW);

    // The font the template asks for, which the prefix maps to IPAGothic.
    LOGFONTW font{};
    const auto handle = reinterpret_cast<HFONT>(::SendMessageW(AsNative(window), WM_GETFONT, 0, 0));
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(::GetObjectW(handle, sizeof font, &font), 0);
    EXPECT_EQ(Utf8FromWide(font.lfFaceName), "MS UI Gothic");

    for (int id : {IDC_ADDRESS, IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD}) {
        EXPECT_EQ(WindowText(h.Control(id)), "") << id;
    }
    EXPECT_FALSE(StyleOf(h.Control(IDC_ADDRESS)) & ES_PASSWORD);
    EXPECT_TRUE(StyleOf(h.Control(IDC_LOGIN_PASSWORD)) & ES_PASSWORD);
    EXPECT_TRUE(StyleOf(h.Control(IDC_ADMIN_PASSWORD)) & ES_PASSWORD);
    for (int id : {IDC_HTTPD_ON, IDC_HTTPD_OFF, IDC_UPNP_ON, IDC_UPNP_OFF}) {
        EXPECT_EQ(StyleOf(h.Control(id)) & BS_TYPEMASK, BS_AUTORADIOBUTTON) << id;
    }
    EXPECT_FALSE(h.ws.IsControlChecked(h.Hwnd(), IDC_HTTPD_ON));
    EXPECT_TRUE(h.ws.IsControlChecked(h.Hwnd(), IDC_HTTPD_OFF));
    EXPECT_FALSE(h.ws.IsControlChecked(h.Hwnd(), IDC_UPNP_ON));
    EXPECT_TRUE(h.ws.IsControlChecked(h.Hwnd(), IDC_UPNP_OFF));
    EXPECT_EQ(StyleOf(h.Control(IDC_EXECUTE)) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_NE(::SendMessageW(AsNative(window), WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(::SendMessageW(AsNative(window), WM_GETICON, ICON_SMALL, 0), 0);

    // Tab goes through the tab stops in creation order; the dialog manager
    // enters a group of radio buttons at its checked button only, and the
    // arrow keys move within the group.
    ASSERT_EQ(h.ws.FocusedControl(h.Hwnd()), IDC_ADDRESS);
    const int tabOrder[] = {IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD, IDC_HTTPD_OFF, IDC_UPNP_OFF,
                            IDC_EXECUTE,        IDCANCEL,           IDC_ADDRESS};
    for (int id : tabOrder) {
        h.PressKey(h.ws.FocusedControl(h.Hwnd()), VK_TAB);
        h.PumpPending();
        EXPECT_EQ(h.ws.FocusedControl(h.Hwnd()), id) << "expected " << id;
    }
}

// A message target that only names a dialog window for the window system.
class WindowOwner : public CMessageTarget {
public:
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
};

class Win32LayoutTest : public ::testing::TestWithParam<int> {};

// Each control of both dialogs sits where the template puts it, in dialog
// units converted by the system with the template's font; an icon control
// takes the icon's size. The windows are pictured to the build folder.
TEST_P(Win32LayoutTest, ControlsSitWhereTheTemplatePutsThem) {
    const DialogTemplate& dialogTemplate = *FindDialogTemplate(GetParam());
    CWin32WindowSystem ws;
    WindowOwner owner;
    ASSERT_TRUE(ws.CreateDialogWindow(owner.GetSafeHwnd(), dialogTemplate, 0));
    ws.ShowDialogWindow(owner.GetSafeHwnd(), false);
    ::HWND window = AsNative(ws.NativeWindow(owner.GetSafeHwnd()));
    EXPECT_EQ(WindowText(window), dialogTemplate.caption);
    RECT client{};
    ::GetClientRect(window, &client);
    RECT size{0, 0, dialogTemplate.width, dialogTemplate.height};
    ::MapDialogRect(window, &size);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    RECT previousBox{};        // the last group box
    int previousBoxEdge = -1;  // its bottom edge in dialog units
    ::HWND child = ::GetWindow(window, GW_CHILD);
    for (int i = 0; i < dialogTemplate.controlCount; ++i, child = ::GetWindow(child, GW_HWNDNEXT)) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        ASSERT_NE(child, nullptr) << i;
        // Position and size are converted each on its own, as the system
        // does: the right and bottom fields hold the size here.
        RECT expected{control.x, control.y, control.width, control.height};
        ::MapDialogRect(window, &expected);
        const RECT place = PlaceInDialog(window, child);
        EXPECT_EQ(place.left, expected.left) << control.text << " #" << i;
        EXPECT_EQ(place.top, expected.top) << control.text << " #" << i;
        if (control.kind == ControlKind::StaticIcon) {
            EXPECT_NE(::SendMessageW(child, STM_GETICON, 0, 0), 0) << "the application icon";
        } else if (control.kind == ControlKind::GroupBox) {
            // A box's bottom is its template bottom edge converted as one
            // point, so that boxes the template stacks edge to edge meet
            // there, whatever the rounding of each size.
            RECT edges{0, 0, control.x + control.width, control.y + control.height};
            ::MapDialogRect(window, &edges);
            EXPECT_EQ(place.right - place.left, expected.right) << "group box #" << i;
            EXPECT_EQ(place.bottom, edges.bottom) << "group box #" << i;
            if (control.y == previousBoxEdge) {
                EXPECT_LE(previousBox.bottom, place.top) << "group box #" << i << " overlaps";
            }
            previousBoxEdge = control.y + control.height;
            previousBox = place;
        } else {
            EXPECT_EQ(place.right - place.left, expected.right) << control.text << " #" << i;
            EXPECT_EQ(place.bottom - place.top, expected.bottom) << control.text << " #" << i;
        }
        if (control.id != IDC_STATIC) {
            EXPECT_EQ(::GetDlgCtrlID(child), control.id) << i;
        }
        if (control.text != nullptr && *control.text != '\0') {
            EXPECT_EQ(WindowText(child), control.text) << i;
        }
    }
    EXPECT_EQ(child, nullptr);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    EXPECT_TRUE(WriteScreenshot(
        window, ScreenshotPath("win32-dialog-" + std::to_string(GetParam()) + ".bmp")));
    ws.DestroyDialogWindow(owner.GetSafeHwnd());
}

// Every label and push button shows its text whole: measured in the font
// it is drawn with, the text is no wider than its rectangle (a button's
// inside its focus rectangle, a pixel within its frame), whichever font
// stands in for "MS UI Gothic" and at every DPI. A text that would not fit
// is drawn at the largest size at which its own face or another installed
// Japanese face shows it whole (the prefixes have IPAPGothic, proportional,
// beside the fixed-pitch IPAGothic). The screenshots show the result.
TEST_P(Win32LayoutTest, EveryLabelAndButtonTextFitsLegibly) {
    const DialogTemplate& dialogTemplate = *FindDialogTemplate(GetParam());
    CWin32WindowSystem ws;
    WindowOwner owner;
    ASSERT_TRUE(ws.CreateDialogWindow(owner.GetSafeHwnd(), dialogTemplate, 0));
    ws.ShowDialogWindow(owner.GetSafeHwnd(), false);
    ::HWND window = AsNative(ws.NativeWindow(owner.GetSafeHwnd()));
    LOGFONTW dialogFont{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)),
                 sizeof dialogFont, &dialogFont);
    int labels = 0;
    int buttons = 0;
    for (::HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[16] = {};
        ::GetClassNameW(child, className, 16);
        const bool label =
            ::lstrcmpiW(className, L"Static") == 0 && (StyleOf(child) & SS_TYPEMASK) != SS_ICON;
        const LONG buttonType = StyleOf(child) & BS_TYPEMASK;
        const bool button = ::lstrcmpiW(className, L"Button") == 0 &&
                            (buttonType == BS_PUSHBUTTON || buttonType == BS_DEFPUSHBUTTON);
        if (!label && !button) {
            continue;
        }
        wchar_t text[128] = {};
        const int length = ::GetWindowTextW(child, text, 128);
        const auto font = reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0));
        LOGFONTW shape{};
        ::GetObjectW(font, sizeof shape, &shape);
        const HDC dc = ::GetDC(child);
        const HGDIOBJ previous = ::SelectObject(dc, font);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text, length, &size);
        ::SelectObject(dc, previous);
        ::ReleaseDC(child, dc);
        RECT area{};
        ::GetClientRect(child, &area);
        const int room = button ? area.right - 2 * (::GetSystemMetrics(SM_CXEDGE) + 1) : area.right;
        const std::string name = Utf8FromWide(text) + " in " + Utf8FromWide(shape.lfFaceName);
        EXPECT_LE(size.cx, room) << name;
        // Legible: no smaller than 70 % of the dialog's font (a label
        // shrunk in its own fixed-pitch face came to two thirds).
        EXPECT_GE(std::abs(shape.lfHeight) * 10, std::abs(dialogFont.lfHeight) * 7) << name;
        (label ? labels : buttons)++;
    }
    EXPECT_EQ(labels, GetParam() == IDD_MAIN ? 5 : 1);
    EXPECT_EQ(buttons, GetParam() == IDD_MAIN ? 2 : 1);
    ws.DestroyDialogWindow(owner.GetSafeHwnd());
}

// A template font that is not installed gives way to the first installed
// of the faces Japanese Windows draws its dialogs in (here "MS UI Gothic",
// which the prefix provides through IPAGothic), not to the system's
// default face.
TEST(Win32FontTest, AMissingTemplateFontGivesWayToAnInstalledJapaneseUiFace) {
    DialogTemplate missing = *FindDialogTemplate(IDD_ABOUTBOX);
    missing.fontName = "Kestrel No Such Face";
    CWin32WindowSystem ws;
    WindowOwner owner;
    ASSERT_TRUE(ws.CreateDialogWindow(owner.GetSafeHwnd(), missing, 0));
    const auto font = reinterpret_cast<HFONT>(
        ::SendMessageW(AsNative(ws.NativeWindow(owner.GetSafeHwnd())), WM_GETFONT, 0, 0));
    LOGFONTW shape{};
    ASSERT_NE(::GetObjectW(font, sizeof shape, &shape), 0);
    EXPECT_EQ(Utf8FromWide(shape.lfFaceName), "MS UI Gothic");
    ws.DestroyDialogWindow(owner.GetSafeHwnd());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, Win32LayoutTest, ::testing::Values(IDD_MAIN, IDD_ABOUTBOX),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(param.param == IDD_MAIN ? "Main" : "About");
                         });

// The arrow keys move the check within a group of radio buttons.
TEST(Win32MainDialogTest, ArrowKeysMoveWithinARadioGroup) {
    Win32DialogHarness h;
    h.ws.SetFocusedControl(h.Hwnd(), IDC_HTTPD_OFF);
    h.PressKey(IDC_HTTPD_OFF, VK_LEFT);
    h.PumpPending();
    EXPECT_EQ(h.ws.FocusedControl(h.Hwnd()), IDC_HTTPD_ON);
    EXPECT_TRUE(h.ws.IsControlChecked(h.Hwnd(), IDC_HTTPD_ON));
    EXPECT_FALSE(h.ws.IsControlChecked(h.Hwnd(), IDC_HTTPD_OFF));
    EXPECT_TRUE(h.ws.IsControlChecked(h.Hwnd(), IDC_UPNP_OFF));
}

TEST(Win32MainDialogTest, RadioClicksStayWithinTheirGroupAndReachTheDialogThroughTheQueue) {
    Win32DialogHarness h;
    h.Click(IDC_HTTPD_ON);
    h.PumpPending();
    EXPECT_TRUE(h.ws.IsControlChecked(h.Hwnd(), IDC_HTTPD_ON));
    EXPECT_FALSE(h.ws.IsControlChecked(h.Hwnd(), IDC_HTTPD_OFF));
    EXPECT_TRUE(h.ws.IsControlChecked(h.Hwnd(), IDC_UPNP_OFF));
    h.dialog.UpdateData(true);
    EXPECT_EQ(h.dialog.HttpdChoice(), 0);
    EXPECT_EQ(h.dialog.UpnpChoice(), 1);
}

TEST(Win32MainDialogTest, TypingAndEnterRunAnExecutionAgainstTheRouter) {
    routersim::Simulator router{routersim::Scenario{}};
    ASSERT_TRUE(router.Start(TestLoopbackAddress())) << router.StartError();
    Win32DialogHarness h;
    EXPECT_TRUE(WriteScreenshot(h.Native(), ScreenshotPath("win32-main-dialog.bmp")));
    bool lockedDuringBox = false;
    bool executingLabel = false;
    bool arrowOverTheBox = false;
    bool boxPictured = false;
    h.onMessageBox = [&](void* box) {
        lockedDuringBox = h.ControlsEnabled(false);
        executingLabel = h.ws.ControlText(h.Hwnd(), IDC_EXECUTE) == "実行中";
        arrowOverTheBox = !h.ws.IsWaitCursorShown();
        boxPictured = WriteScreenshot(box, ScreenshotPath("win32-message-box.bmp"));
        return false;
    };

    h.Fill(TestLoopbackAddress(), "demo-login", "demo-admin");
    EXPECT_EQ(h.ws.ControlText(h.Hwnd(), IDC_ADDRESS), TestLoopbackAddress());
    h.Click(IDC_HTTPD_ON);
    h.PressKey(IDC_ADMIN_PASSWORD, VK_RETURN);
    ASSERT_TRUE(h.PumpUntil([&] { return h.ExecutionFinished(); }));

    EXPECT_EQ(Texts(h.boxes), std::vector<std::string>{kSuccessOnOff});
    ExpectToolMessageBoxes(h.boxes);
    EXPECT_TRUE(lockedDuringBox);
    EXPECT_TRUE(executingLabel);
    EXPECT_TRUE(arrowOverTheBox);
    EXPECT_TRUE(boxPictured);
    EXPECT_TRUE(h.ControlsEnabled(true));
    EXPECT_EQ(h.ws.ControlText(h.Hwnd(), IDC_EXECUTE), "実行");
    EXPECT_EQ(h.ws.FocusedControl(h.Hwnd()), IDC_ADDRESS);
    EXPECT_FALSE(h.ws.IsWaitCursorShown());
    ASSERT_TRUE(router.WaitForFinishedConnections(1, std::chrono::seconds(5)));
    EXPECT_TRUE(router.Saved().httpd);
    EXPECT_FALSE(router.Saved().upnp);
    const routersim::Transcript t = router.Transcripts().at(0);
    EXPECT_EQ(t.lines, (std::vector<std::string>{"demo-login", "kxdummy", "administrator",
                                                 "demo-admin", "console info off",
                                                 "httpd service on", "upnp use off", "save"}));
}

struct FailureCase {
    const char* name;
    std::function<void(routersim::Scenario&)> configure;
    std::string login;
    std::string admin;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class Win32FailureMessageTest : public ::testing::TestWithParam<FailureCase> {};

// Boxes shown from inside the session's wait and from the step machine,
// each answered while its own native loop runs.
TEST_P(Win32FailureMessageTest, ShowsTheToolsMessageBoxAndEndsIdle) {
    const FailureCase& c = GetParam();
    routersim::Scenario scenario;
    if (c.configure) {
        c.configure(scenario);
    }
    routersim::Simulator router(scenario);
    ASSERT_TRUE(router.Start(TestLoopbackAddress())) << router.StartError();
    Win32DialogHarness h;
    h.Fill(TestLoopbackAddress(), c.login, c.admin);
    h.PressKey(IDC_ADDRESS, VK_RETURN);
    ASSERT_TRUE(h.PumpUntil([&] { return h.ExecutionFinished(); }));
    EXPECT_EQ(Texts(h.boxes), std::vector<std::string>{c.message});
    ExpectToolMessageBoxes(h.boxes);
    EXPECT_TRUE(h.ControlsEnabled(true));
}

INSTANTIATE_TEST_SUITE_P(
    Routers, Win32FailureMessageTest,
    ::testing::Values(FailureCase{"WrongLoginPassword", nullptr, "wrong", "demo-admin",
                                  "ログインパスワードに誤りがあります"},
                      FailureCase{"AdministratorHeldByAnother",
                                  [](routersim::Scenario& s) { s.adminBusy = true; }, "demo-login",
                                  "demo-admin", "既に他者が管理者になっています"}),
    [](const auto& p) { return std::string(p.param.name); });

// Asks to close in every way a user can while the execution runs (and no
// message box is up): the close box, Esc, the Cancel button. Each request is
// handed over at once, as the native queue would deliver it, so that none
// is left queued for after the execution.
class CloseAsker : public CMessageTarget {
public:
    explicit CloseAsker(Win32DialogHarness& h) : m_h(h) { SetTimer(GetSafeHwnd(), 1, 50); }
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        ::HWND window = AsNative(m_h.Native());
        const bool executing = m_h.dialog.Step() == STEP_APPLY || m_h.dialog.Step() == STEP_OPEN;
        if (message != WM_TIMER || !executing || ::GetWindow(window, GW_ENABLEDPOPUP) != nullptr) {
            return 0;
        }
        ++asked;
        // The wait cursor belongs to the session's waits for the router, not
        // to the moment between two steps.
        const bool sessionWaits =
            g_pRouterSession != nullptr && g_pRouterSession->ExchangeState() == EXCHANGE_WAITING;
        waitCursorShown = waitCursorShown && (!sessionWaits || m_h.ws.IsWaitCursorShown());
        ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        ::MSG escape{};
        escape.hwnd = AsNative(m_h.Control(IDC_ADDRESS));
        escape.message = WM_KEYDOWN;
        escape.wParam = VK_ESCAPE;
        if (!CWin32WindowSystem::FilterNativeMessage(&escape)) {
            ++unfiltered;
        }
        ::SendMessageW(AsNative(m_h.Control(IDCANCEL)), BM_CLICK, 0, 0);
        return 0;
    }
    int asked = 0;
    int unfiltered = 0;
    bool waitCursorShown = true;

private:
    Win32DialogHarness& m_h;
};

TEST(Win32MainDialogTest, CloseRequestsAreRefusedDuringAnExecution) {
    routersim::Scenario scenario;
    scenario.pacing.replyDelay = std::chrono::milliseconds(150);
    routersim::Simulator router(scenario);
    ASSERT_TRUE(router.Start(TestLoopbackAddress())) << router.StartError();
    Win32DialogHarness h;
    h.Fill(TestLoopbackAddress(), "demo-login", "demo-admin");
    {
        CloseAsker asker(h);
        h.PressKey(IDC_ADDRESS, VK_RETURN);
        ASSERT_TRUE(h.PumpUntil([&] { return h.ExecutionFinished(); }));
        EXPECT_GT(asker.asked, 0);
        EXPECT_EQ(asker.unfiltered, 0);
        EXPECT_TRUE(asker.waitCursorShown);
    }
    EXPECT_EQ(h.boxes.size(), 1u);
    EXPECT_TRUE(h.dialog.Outcome().ok);
    h.PumpPending();
    EXPECT_FALSE(h.dialog.IsEnded());
    EXPECT_TRUE(::IsWindowVisible(AsNative(h.Native())));

    // Idle, the close box ends the dialog.
    ::PostMessageW(AsNative(h.Native()), WM_SYSCOMMAND, SC_CLOSE, 0);
    h.PumpPending();
    EXPECT_TRUE(h.dialog.IsEnded());
}

// The real system menu holds a separator and the About item (id 16) at its
// end; its command arrives as WM_SYSCOMMAND and opens the About box
// modally over the main dialog, whose OK button closes it.
TEST(Win32MainDialogTest, TheSystemMenusAboutItemOpensTheAboutBox) {
    Win32DialogHarness h;
    const HMENU menu = ::GetSystemMenu(AsNative(h.Native()), FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = ::GetMenuItemCount(menu);
    ASSERT_GE(count, 3);
    EXPECT_EQ(::GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR,
              static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(::GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
    wchar_t item[64] = {};
    ::GetMenuStringW(menu, IDM_ABOUTBOX, item, 64, MF_BYCOMMAND);
    EXPECT_EQ(Utf8FromWide(item), "バージョン情報 Kestrel(&A)...");

    std::string caption;
    std::string versionText;
    bool modal = false;
    bool mainLocked = false;
    HWND about = 0;
    h.ws.SetDialogObserver([&](HWND dialog, bool isModal) {
        if (dialog == h.Hwnd()) {
            return;
        }
        about = dialog;
        modal = isModal;
        ::HWND window = AsNative(h.ws.NativeWindow(dialog));
        caption = WindowText(window);
        for (::HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            if (WindowText(child).rfind("Kestrel Version", 0) == 0) {
                versionText = WindowText(child);
            }
        }
        mainLocked = !::IsWindowEnabled(AsNative(h.Native()));
        ::PostMessageW(::GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
    });
    ::PostMessageW(AsNative(h.Native()), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    h.PumpPending();

    EXPECT_NE(about, 0u);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(mainLocked);
    EXPECT_EQ(caption, "バージョン情報 Kestrel");
    EXPECT_EQ(versionText, "Kestrel Version " KESTREL_VERSION_STRING);
    EXPECT_EQ(h.ws.NativeWindow(about), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(AsNative(h.Native())));
    EXPECT_FALSE(h.dialog.IsEnded());
}

// A target that records what the program's loop delivers while a box waits.
class BoxTimeRecorder : public CMessageTarget {
public:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        if (message == WM_USER + 1) {
            postedWhileUp = ::IsWindow(AsNative(box)) != FALSE;
        } else if (message == WM_TIMER) {
            KillTimer(GetSafeHwnd(), 7);
            tickWhileUp = ::IsWindow(AsNative(box)) != FALSE;
            AnswerBox(box);
        }
        return 0;
    }
    void* box = nullptr;
    bool postedWhileUp = false;
    bool tickWhileUp = false;
};

bool g_bFallbackAnswered = false;

void CALLBACK AnswerLate(::HWND box, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(box, id);
    g_bFallbackAnswered = true;
    AnswerBox(box);
}

// The box's own native loop runs while it waits; the program's posted
// messages and timers are still delivered meanwhile, and the box is
// answered from one of those timers.
TEST(Win32MainDialogTest, TheProgramsLoopIsServedWhileAMessageBoxWaits) {
    Win32DialogHarness h;
    BoxTimeRecorder recorder;
    h.onMessageBox = [&](void* box) {
        recorder.box = box;
        PostMessage(recorder.GetSafeHwnd(), WM_USER + 1, 0, 0);
        SetTimer(recorder.GetSafeHwnd(), 7, 100);
        // Should the loop not be served, the box is answered after all.
        ::SetTimer(AsNative(box), 99, 10000, &AnswerLate);
        return true;
    };
    g_bFallbackAnswered = false;
    h.ws.ShowMessageBox(h.Hwnd(), "テスト", "Kestrel");
    EXPECT_EQ(Texts(h.boxes), std::vector<std::string>{"テスト"});
    EXPECT_TRUE(recorder.postedWhileUp);
    EXPECT_TRUE(recorder.tickWhileUp);
    EXPECT_FALSE(g_bFallbackAnswered);
}

}  // namespace

}  // namespace kestrel
