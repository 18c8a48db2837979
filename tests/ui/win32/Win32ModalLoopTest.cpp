// Native modal loops during an execution: the system menu opened with
// Alt+Space and a move of the window by its title bar, each held for a few
// seconds while the router answers slowly. The system's own loops run then,
// not the program's; the program's messages, timers and socket
// notifications must go on being delivered from inside them, and the
// execution must end as it would have without them. The input goes through
// the system's input queue (SendInput), as the keyboard and mouse give it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "CRouterSession.h"
#include "DialogTexts.h"
#include "ResourceIds.h"
#include "TestAddress.h"
#include "Win32DialogHarness.h"
#include "routersim/Simulator.h"

// After the program's own headers, always.
#include "NativeWindows.h"

namespace kestrel {

namespace {

using Clock = std::chrono::steady_clock;

const std::string kSuccessOffOff =
    "'httpd service'コマンドを'off'に設定しました。\r\n'upnp use'コマンドを'off'に設定しました。";

DWORD GuiFlags() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return ::GetGUIThreadInfo(::GetCurrentThreadId(), &info) ? info.flags : 0;
}

void SendKey(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ::SendInput(1, &input, sizeof input);
}

void PressKey(WORD key) {
    SendKey(key, false);
    SendKey(key, true);
}

void SendMouse(DWORD flags, int x, int y) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    input.mi.dx = (x * 65536 + width / 2) / width;
    input.mi.dy = (y * 65536 + height / 2) / height;
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    ::SendInput(1, &input, sizeof input);
}

// Plays the user: waits until the session waits for the router, opens the
// system menu with Alt+Space, holds it, closes it with Esc, Esc (the first
// closes the menu and leaves the window in menu mode, as Windows does); then
// takes the title bar with the mouse, drags it for a while and lets go.
// Driven by a native thread timer, which every native loop dispatches.
class User {
public:
    // `drag` false: the system menu only.
    User(Win32DialogHarness& h, std::chrono::milliseconds hold, Clock::time_point deadline,
         bool drag = true)
        : m_h(h), m_hold(hold), m_deadline(deadline), m_bDrag(drag) {
        s_pUser = this;
        m_timer = ::SetTimer(nullptr, 0, 50, &User::OnTick);
    }
    ~User() {
        ::KillTimer(nullptr, m_timer);
        s_pUser = nullptr;
    }

    bool Done() const { return m_state == State::Done; }

    // What was seen while each loop held the thread.
    bool menuLoopSeen = false;
    bool menuModeAfterFirstEsc = false;
    bool moveLoopSeen = false;
    int exchangesEndedInMenu = 0;
    int exchangesEndedInMove = 0;
    std::vector<std::string> log;

private:
    enum class State { WaitForMenuMoment, MenuOpened, FirstEsc, WaitForMoveMoment, Dragging, Done };

    static void CALLBACK OnTick(::HWND, UINT, UINT_PTR, DWORD) {
        if (s_pUser != nullptr) {
            s_pUser->Tick();
        }
    }

    bool SessionWaits() const {
        const bool executing = m_h.dialog.Step() == STEP_OPEN || m_h.dialog.Step() == STEP_APPLY;
        return executing && g_pRouterSession != nullptr &&
               g_pRouterSession->ExchangeState() == EXCHANGE_WAITING;
    }

    // Exchanges ended while the loop held: each one is a reply whose
    // notification the loop delivered, or a timer tick.
    void CountExchange(int* count) {
        const bool waits = SessionWaits();
        if (m_bSessionWaited && !waits) {
            ++*count;
        }
        m_bSessionWaited = waits;
    }

    void Tick() {
        const auto now = Clock::now();
        if (now > m_deadline) {
            // Wakes the test's own pump, which nothing else may wake.
            PostMessage(m_waker.GetSafeHwnd(), WM_NULL, 0, 0);
        }
        const DWORD flags = GuiFlags();
        switch (m_state) {
            case State::WaitForMenuMoment:
                if (SessionWaits() && g_pRouterSession->Phase() != PHASE_LOGIN) {
                    log.push_back("Alt+Space");
                    SendKey(VK_MENU, false);
                    PressKey(VK_SPACE);
                    SendKey(VK_MENU, true);
                    m_since = now;
                    m_bSessionWaited = true;
                    m_state = State::MenuOpened;
                }
                return;
            case State::MenuOpened:
                if (flags & GUI_INMENUMODE) {
                    menuLoopSeen = true;
                    CountExchange(&exchangesEndedInMenu);
                }
                if (now - m_since >= m_hold) {
                    log.push_back("Esc");
                    PressKey(VK_ESCAPE);
                    m_since = now;
                    m_state = State::FirstEsc;
                }
                return;
            case State::FirstEsc:
                if (now - m_since >= std::chrono::milliseconds(500)) {
                    menuModeAfterFirstEsc = (flags & GUI_INMENUMODE) != 0;
                    log.push_back("Esc");
                    PressKey(VK_ESCAPE);
                    m_state = m_bDrag ? State::WaitForMoveMoment : State::Done;
                }
                return;
            case State::WaitForMoveMoment:
                if ((flags & GUI_INMENUMODE) == 0 && SessionWaits()) {
                    StartDrag();
                    m_since = now;
                    m_bSessionWaited = true;
                    m_state = State::Dragging;
                }
                return;
            case State::Dragging:
                if (flags & GUI_INMOVESIZE) {
                    moveLoopSeen = true;
                    CountExchange(&exchangesEndedInMove);
                }
                // A few pixels now and then, as a hand does.
                m_dragX += 2;
                SendMouse(0, m_dragX, m_dragY);
                if (now - m_since >= m_hold) {
                    log.push_back("button up");
                    SendMouse(MOUSEEVENTF_LEFTUP, m_dragX, m_dragY);
                    m_state = State::Done;
                }
                return;
            case State::Done:
                return;
        }
    }

    // Presses the left button on the middle of the title bar.
    void StartDrag() {
        const auto window = static_cast<::HWND>(m_h.Native());
        RECT frame{};
        ::GetWindowRect(window, &frame);
        m_dragX = (frame.left + frame.right) / 2;
        m_dragY = frame.top + ::GetSystemMetrics(SM_CYFRAME) + ::GetSystemMetrics(SM_CYCAPTION) / 2;
        const LRESULT hit = ::SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(m_dragX, m_dragY));
        log.push_back("button down on " + std::to_string(hit));
        SendMouse(0, m_dragX, m_dragY);
        SendMouse(MOUSEEVENTF_LEFTDOWN, m_dragX, m_dragY);
    }

    static inline User* s_pUser = nullptr;
    Win32DialogHarness& m_h;
    std::chrono::milliseconds m_hold;
    Clock::time_point m_deadline;
    bool m_bDrag;
    class Waker : public CMessageTarget {
        LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
    } m_waker;
    UINT_PTR m_timer = 0;
    State m_state = State::WaitForMenuMoment;
    Clock::time_point m_since;
    bool m_bSessionWaited = false;
    int m_dragX = 0;
    int m_dragY = 0;
};

std::vector<std::string> Texts(const std::vector<ShownBox>& boxes) {
    std::vector<std::string> texts;
    for (const ShownBox& box : boxes) {
        texts.push_back(box.text);
    }
    return texts;
}

TEST(Win32ModalLoopTest, AnExecutionGoesOnUnderTheSystemMenuAndAWindowMove) {
    routersim::Scenario scenario;
    // About 4 s for the whole execution, each reply 300 ms late.
    scenario.pacing.replyDelay = std::chrono::milliseconds(300);
    routersim::Simulator router(scenario);
    ASSERT_TRUE(router.Start(TestLoopbackAddress())) << router.StartError();
    Win32DialogHarness h;
    h.Fill(TestLoopbackAddress(), "demo-login", "demo-admin");
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    User user(h, std::chrono::seconds(3), deadline);
    h.PressKey(IDC_ADDRESS, VK_RETURN);
    // The program's loop as kestrel.exe runs it: nothing but the program
    // itself wakes it.
    CMessageLoop& loop = CMessageLoop::Current();
    while (!(h.ExecutionFinished() && user.Done()) && Clock::now() < deadline) {
        loop.PumpMessage();
    }
    std::string log;
    for (const std::string& entry : user.log) {
        log += entry + "; ";
    }
    SCOPED_TRACE(log);
    ASSERT_TRUE(h.ExecutionFinished() && user.Done());
    EXPECT_TRUE(user.menuLoopSeen);
    EXPECT_TRUE(user.menuModeAfterFirstEsc);
    EXPECT_TRUE(user.moveLoopSeen);
    // Replies were taken while each loop held the thread.
    EXPECT_GE(user.exchangesEndedInMenu, 1);
    EXPECT_GE(user.exchangesEndedInMove, 1);

    EXPECT_EQ(Texts(h.boxes), std::vector<std::string>{kSuccessOffOff});
    EXPECT_TRUE(h.dialog.Outcome().ok);
    EXPECT_TRUE(h.ControlsEnabled(true));
    ASSERT_TRUE(router.WaitForFinishedConnections(1, std::chrono::seconds(5)));
    EXPECT_FALSE(router.Saved().httpd);
    EXPECT_FALSE(router.Saved().upnp);
    EXPECT_EQ(router.Transcripts().at(0).lines,
              (std::vector<std::string>{"demo-login", "kxdummy", "administrator", "demo-admin",
                                        "console info off", "httpd service off", "upnp use off",
                                        "save"}));
}

// A console that never answers "kxdummy": the silence timer, not a reply,
// ends that exchange, and its ticks come while the system menu holds the
// thread. The execution ends with the no-response message once the menu
// has closed, and nothing more is sent.
TEST(Win32ModalLoopTest, TheSilenceTimerRunsUnderTheSystemMenu) {
    routersim::Scenario scenario;
    scenario.silentCommands = {"kxdummy"};
    routersim::Simulator router(scenario);
    ASSERT_TRUE(router.Start(TestLoopbackAddress())) << router.StartError();
    Win32DialogHarness h;
    h.Fill(TestLoopbackAddress(), "demo-login", "demo-admin");
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    User user(h, std::chrono::seconds(3), deadline, false);
    h.PressKey(IDC_ADDRESS, VK_RETURN);
    CMessageLoop& loop = CMessageLoop::Current();
    while (!(h.ExecutionFinished() && user.Done()) && Clock::now() < deadline) {
        loop.PumpMessage();
    }
    ASSERT_TRUE(h.ExecutionFinished() && user.Done());
    EXPECT_TRUE(user.menuLoopSeen);
    EXPECT_GE(user.exchangesEndedInMenu, 1);
    EXPECT_EQ(Texts(h.boxes), std::vector<std::string>{dialog_texts::kNoResponse});
    ASSERT_TRUE(router.WaitForFinishedConnections(1, std::chrono::seconds(5)));
    EXPECT_EQ(router.Transcripts().at(0).lines,
              (std::vector<std::string>{"demo-login", "kxdummy"}));
}

// Plays a user who asks for the About box while the session waits for the
// router (F1, and a look at the system menu opened with Alt+Space), and
// chooses the menu's item once the execution has ended. Driven by a native
// thread timer, which every native loop dispatches.
class AboutAsker {
public:
    explicit AboutAsker(Win32DialogHarness& h) : m_h(h) {
        s_pAsker = this;
        m_timer = ::SetTimer(nullptr, 0, 50, &AboutAsker::OnTick);
        h.ws.SetDialogObserver([this](HWND dialog, bool) {
            if (dialog == m_h.Hwnd()) {
                return;
            }
            (m_h.dialog.Step() == STEP_IDLE ? opensAfterTheRun : opensDuringTheRun)++;
            ::PostMessageW(::GetDlgItem(static_cast<::HWND>(m_h.ws.NativeWindow(dialog)), IDOK),
                           BM_CLICK, 0, 0);
        });
    }
    ~AboutAsker() {
        ::KillTimer(nullptr, m_timer);
        s_pAsker = nullptr;
        m_h.ws.SetDialogObserver(nullptr);
    }

    bool Done() const { return m_state == State::Done; }

    bool greyedDuringTheRun = false;
    bool greyedInTheOpenMenu = false;
    bool menuSeen = false;
    bool menuSeenDuringTheRun = false;
    bool enabledAfterTheRun = false;
    int opensDuringTheRun = 0;
    int opensAfterTheRun = 0;

private:
    enum class State { WaitForTheRun, AskedDuringTheRun, WaitForTheEnd, AskedAfterTheRun, Done };

    static void CALLBACK OnTick(::HWND, UINT, UINT_PTR, DWORD) {
        if (s_pAsker != nullptr) {
            s_pAsker->Tick();
        }
    }

    bool ItemGreyed() const {
        const HMENU menu = ::GetSystemMenu(static_cast<::HWND>(m_h.Native()), FALSE);
        return (::GetMenuState(menu, IDM_ABOUTBOX, MF_BYCOMMAND) & MF_GRAYED) != 0;
    }

    // F1, and the system menu opened with Alt+Space.
    void Ask() {
        PressKey(VK_F1);
        SendKey(VK_MENU, false);
        PressKey(VK_SPACE);
        SendKey(VK_MENU, true);
        m_since = Clock::now();
    }

    // Esc until the menu has closed; what the open menu showed is noted.
    bool MenuClosed() {
        if ((GuiFlags() & GUI_INMENUMODE) != 0) {
            menuSeen = true;
            greyedInTheOpenMenu = greyedInTheOpenMenu || ItemGreyed();
        }
        if (Clock::now() - m_since < std::chrono::milliseconds(500)) {
            return false;
        }
        if ((GuiFlags() & GUI_INMENUMODE) != 0) {
            PressKey(VK_ESCAPE);
            m_since = Clock::now();
            return false;
        }
        return true;
    }

    void Tick() {
        const bool executing = m_h.dialog.Step() == STEP_OPEN || m_h.dialog.Step() == STEP_APPLY;
        switch (m_state) {
            case State::WaitForTheRun:
                if (executing && g_pRouterSession != nullptr &&
                    g_pRouterSession->ExchangeState() == EXCHANGE_WAITING &&
                    g_pRouterSession->Phase() != PHASE_LOGIN) {
                    greyedDuringTheRun = ItemGreyed();
                    Ask();
                    m_state = State::AskedDuringTheRun;
                }
                return;
            case State::AskedDuringTheRun:
                if (MenuClosed()) {
                    m_state = State::WaitForTheEnd;
                }
                return;
            case State::WaitForTheEnd:
                if (m_h.ExecutionFinished()) {
                    enabledAfterTheRun = !ItemGreyed();
                    menuSeenDuringTheRun = menuSeen;
                    // The item's command, as the menu sends it.
                    ::PostMessageW(static_cast<::HWND>(m_h.Native()), WM_SYSCOMMAND, IDM_ABOUTBOX,
                                   0);
                    m_state = State::AskedAfterTheRun;
                }
                return;
            case State::AskedAfterTheRun:
                if (opensAfterTheRun > 0) {
                    m_state = State::Done;
                }
                return;
            case State::Done:
                return;
        }
    }

    static inline AboutAsker* s_pAsker = nullptr;
    Win32DialogHarness& m_h;
    UINT_PTR m_timer = 0;
    State m_state = State::WaitForTheRun;
    Clock::time_point m_since;
};

// While an execution holds the dialog the system menu's About item is
// greyed and neither it nor F1 opens anything, then or later; once the
// execution has ended the item opens the box again (F1 is no key of the
// Windows window's).
TEST(Win32ModalLoopTest, TheAboutItemIsGreyedWhileAnExecutionHoldsTheDialog) {
    routersim::Scenario scenario;
    scenario.pacing.replyDelay = std::chrono::milliseconds(300);
    routersim::Simulator router(scenario);
    ASSERT_TRUE(router.Start(TestLoopbackAddress())) << router.StartError();
    Win32DialogHarness h;
    h.Fill(TestLoopbackAddress(), "demo-login", "demo-admin");
    const HMENU menu = ::GetSystemMenu(static_cast<::HWND>(h.Native()), FALSE);
    EXPECT_EQ(::GetMenuState(menu, IDM_ABOUTBOX, MF_BYCOMMAND) & MF_GRAYED, 0u);
    AboutAsker asker(h);
    h.PressKey(IDC_ADDRESS, VK_RETURN);
    ASSERT_TRUE(h.PumpUntil([&] { return asker.Done(); }, std::chrono::seconds(30)));
    h.PumpPending();

    EXPECT_TRUE(asker.greyedDuringTheRun);
    EXPECT_TRUE(asker.menuSeenDuringTheRun);
    EXPECT_TRUE(asker.greyedInTheOpenMenu);
    EXPECT_EQ(asker.opensDuringTheRun, 0);
    EXPECT_TRUE(asker.enabledAfterTheRun);
    // One box, for the item chosen after the run; nothing left from before.
    EXPECT_EQ(asker.opensAfterTheRun, 1);
    EXPECT_EQ(Texts(h.boxes), std::vector<std::string>{kSuccessOffOff});
    EXPECT_TRUE(h.ControlsEnabled(true));
}

}  // namespace

}  // namespace kestrel
