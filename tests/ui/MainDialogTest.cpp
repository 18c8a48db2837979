#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AddressCases.h"
#include "CMessageLoop.h"
#include "CRouterSession.h"
#include "CSetData.h"
#include "DialogTexts.h"
#include "MainDialogHarness.h"
#include "ResourceIds.h"

namespace kestrel {

namespace {

using namespace dialog_texts;

std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// Reads the record through g_pSetData without a null test, so it must not be called after that
// object is deleted, as one case of MissingObjectTest does.
ConnectionParams Stored() {
    ConnectionParams params;
    g_pSetData->LoadParams(params);
    return params;
}

// Looks only at the head of the queue and leaves the message there, so a following QueuedCount
// still includes it. An empty queue gives false.
bool NextQueuedIs(HWND hwnd, UINT message) {
    MSG msg;
    return PeekMessage(&msg, false) && msg.hwnd == hwnd && msg.message == message;
}

class MainDialogTest : public ::testing::Test {
protected:
    // Presses Execute and handles only the press, so an accepted input
    // leaves its first step queued and no connection is attempted.
    void PressExecuteOnly() {
        ASSERT_TRUE(h.ws.PressButton(h.Hwnd(), IDC_EXECUTE));
        // The press must be at the head of the queue: PumpOne handles one message, and an older
        // one would be taken in its place.
        ASSERT_TRUE(h.PumpOne());
    }

    MainDialogHarness h;
};

TEST_F(MainDialogTest, StartsWithEmptyFieldsBothOffAndTheFocusOnTheAddress) {
    for (int id : {IDC_ADDRESS, IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD}) {
        EXPECT_EQ(h.ws.ControlText(h.Hwnd(), id), "") << id;
    }
    EXPECT_FALSE(h.ws.IsControlChecked(h.Hwnd(), IDC_HTTPD_ON));
    EXPECT_TRUE(h.ws.IsControlChecked(h.Hwnd(), IDC_HTTPD_OFF));
    EXPECT_FALSE(h.ws.IsControlChecked(h.Hwnd(), IDC_UPNP_ON));
    EXPECT_TRUE(h.ws.IsControlChecked(h.Hwnd(), IDC_UPNP_OFF));
    EXPECT_EQ(h.ws.FocusedControl(h.Hwnd()), IDC_ADDRESS);
    EXPECT_TRUE(h.ControlsEnabled(true));
    EXPECT_EQ(h.ExecuteButtonText(), "実行");
    EXPECT_EQ(h.dialog.Step(), STEP_IDLE);

    const auto menu = h.ws.SystemMenu(h.Hwnd());
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].commandId, 0u);  // separator
    EXPECT_EQ(menu[1].commandId, static_cast<UINT>(IDM_ABOUTBOX));
    EXPECT_EQ(menu[1].text, "バージョン情報 Kestrel(&A)...");
    EXPECT_EQ(h.ws.WindowIcon(h.Hwnd(), true), IDR_MAINFRAME);
    EXPECT_EQ(h.ws.WindowIcon(h.Hwnd(), false), IDR_MAINFRAME);
    EXPECT_EQ(SendMessage(h.Hwnd(), WM_QUERYDRAGICON, 0, 0), IDR_MAINFRAME);
}

// One row of typed input. The texts are std::string because a value may contain a NUL:
// LoginWithNul builds three bytes with an explicit length, where a plain literal would end after
// "x".
struct InputCase {
    const char* name;
    std::string address;
    std::string login;
    std::string admin;
    std::string refusal;  // empty: accepted
};
void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class InputCheckTest : public MainDialogTest, public ::testing::WithParamInterface<InputCase> {};

// Accepted input is stored exactly as typed and starts an execution; refused
// input shows one message, stores nothing and starts nothing.
TEST_P(InputCheckTest, AcceptsOrRefusesWithItsMessage) {
    const InputCase& c = GetParam();
    h.Fill(c.address, c.login, c.admin);
    PressExecuteOnly();

    // Either way the step message is posted, and it is the only one.
    EXPECT_TRUE(NextQueuedIs(h.Hwnd(), UM_STEP));
    EXPECT_EQ(CMessageLoop::Current().QueuedCount(), 1u);
    const ConnectionParams stored = Stored();
    if (c.refusal.empty()) {
        EXPECT_TRUE(h.ws.MessageTexts().empty());
        EXPECT_EQ(h.dialog.Step(), STEP_BEGIN);
        EXPECT_EQ(stored.address, c.address);
        EXPECT_EQ(stored.loginPassword, c.login);
        EXPECT_EQ(stored.adminPassword, c.admin);
        return;
    }
    EXPECT_EQ(h.ws.MessageTexts(), std::vector<std::string>{c.refusal});
    EXPECT_EQ(h.dialog.Step(), STEP_IDLE);
    EXPECT_EQ(stored.address, "");
    EXPECT_EQ(stored.loginPassword, "");
    EXPECT_EQ(stored.adminPassword, "");
    const ExecutionOutcome& outcome = h.dialog.Outcome();
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.kind, FailureKind::InputRefused);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{c.refusal});

    // The step message then finds nothing to do.
    h.PumpPending();
    EXPECT_EQ(h.ws.MessageTexts().size(), 1u);
    EXPECT_EQ(h.dialog.Step(), STEP_IDLE);
    EXPECT_TRUE(h.ControlsEnabled(true));
    EXPECT_EQ(h.ws.ControlText(h.Hwnd(), IDC_ADDRESS), c.address);
    EXPECT_FALSE(h.ws.IsWaitCursorShown());
}

const std::string k32 = Repeat("p", 32);
const std::string k33 = Repeat("p", 33);
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, no CP932 form

// The address cases the connect's tests share (AddressCases.h), typed into
// the field.
std::vector<InputCase> AddressInputs() {
    std::vector<InputCase> cases;
    for (const AddressCase& c : AllAddressCases()) {
        // A case without text cannot be typed, and building a std::string from a null pointer is
        // undefined. The passwords "l" and "a" are acceptable, so the address alone decides the
        // result.
        if (c.text != nullptr) {
            cases.push_back({c.name, c.text, "l", "a", c.dialogAccepts ? "" : kAddressRefused});
        }
    }
    return cases;
}

// The row's name becomes part of the gtest test name, here and in the tables below, so it must be
// unique within its table and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Addresses, InputCheckTest, ::testing::ValuesIn(AddressInputs()),
                         [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Passwords, InputCheckTest,
    ::testing::Values(
        InputCase{"Both32", "1.2.3.4", k32, k32, ""}, InputCase{"BothEmpty", "1.2.3.4", "", "", ""},
        InputCase{"Login33", "1.2.3.4", k33, "a", kPasswordTooLong},
        InputCase{"Admin33", "1.2.3.4", "l", k33, kPasswordTooLong},
        InputCase{"SpacesKept", "1.2.3.4", " l ", " a", ""},
        InputCase{"BadAddressWinsOverLength", "0.0.0.0", k33, k33, kAddressRefused},
        InputCase{"LoginWithoutCp932Form", "1.2.3.4", "pass" + kEmoji, "a", kPasswordUnusable},
        InputCase{"AdminWithoutCp932Form", "1.2.3.4", "l", kEmoji, kPasswordUnusable},
        InputCase{"UnusableBeforeLength", "1.2.3.4", kEmoji, k33, kPasswordUnusable},
        InputCase{"BadAddressWinsOverUnusable", "a.b", kEmoji, "a", kAddressRefused},
        // A line break would hand the rest to the console as a command.
        InputCase{"LoginWithCarriageReturn", "1.2.3.4", "x\rsave", "a", kPasswordUnusable},
        InputCase{"AdminWithLineFeed", "1.2.3.4", "l", "x\nexit", kPasswordUnusable},
        InputCase{"LoginWithNul", "1.2.3.4", std::string("x\0y", 3), "a", kPasswordUnusable}),
    [](const auto& p) { return std::string(p.param.name); });

struct DoubleByteCase {
    const char* name;
    int characters;
    bool accepted;
};
void PrintTo(const DoubleByteCase& c, std::ostream* os) {
    *os << c.name;
}

class DoubleByteTest : public MainDialogTest,
                       public ::testing::WithParamInterface<DoubleByteCase> {};

// Lengths count the bytes sent to the router: a double-byte character is two.
TEST_P(DoubleByteTest, CountsTwoBytesPerCharacter) {
    const int n = GetParam().characters;
    // Both passwords get n characters. Each character takes three bytes in the typed UTF-8 and two
    // in CP932: 16 characters are 48 bytes typed but 32 stored, just within the limit, and 17 make
    // 34, which is refused.
    h.Fill("1.2.3.4", Repeat("あ", n), Repeat("漢", n));  // CP932 82 A0 and 8A BF
    PressExecuteOnly();
    if (!GetParam().accepted) {
        EXPECT_EQ(h.ws.MessageTexts(), std::vector<std::string>{kPasswordTooLong});
        return;
    }
    EXPECT_TRUE(h.ws.MessageTexts().empty());
    EXPECT_EQ(Stored().loginPassword, Repeat("\x82\xA0", n));
    EXPECT_EQ(Stored().adminPassword, Repeat("\x8A\xBF", n));
}

INSTANTIATE_TEST_SUITE_P(Lengths, DoubleByteTest,
                         ::testing::Values(DoubleByteCase{"Sixteen", 16, true},
                                           DoubleByteCase{"Seventeen", 17, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The clicks are made in order, so in OnThenOff the last one in the group wins. A row that clicks
// in one group also checks that the other keeps its 1.
struct RadioCase {
    const char* name;
    std::vector<int> clicks;
    int httpd;
    int upnp;
};
void PrintTo(const RadioCase& c, std::ostream* os) {
    *os << c.name;
}

class RadioTest : public MainDialogTest, public ::testing::WithParamInterface<RadioCase> {};

TEST_P(RadioTest, OnIsZeroAndOffIsOne) {
    h.Fill("1.2.3.4", "l", "a");
    for (int id : GetParam().clicks) {
        ASSERT_TRUE(h.ws.ClickRadio(h.Hwnd(), id));
    }
    // Clears anything the clicks queued, so that the single message PressExecuteOnly handles is
    // the press.
    h.PumpPending();
    PressExecuteOnly();
    EXPECT_EQ(h.dialog.HttpdChoice(), GetParam().httpd);
    EXPECT_EQ(h.dialog.UpnpChoice(), GetParam().upnp);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, RadioTest,
    ::testing::Values(RadioCase{"Untouched", {}, 1, 1}, RadioCase{"HttpdOn", {IDC_HTTPD_ON}, 0, 1},
                      RadioCase{"UpnpOn", {IDC_UPNP_ON}, 1, 0},
                      RadioCase{"BothOn", {IDC_HTTPD_ON, IDC_UPNP_ON}, 0, 0},
                      RadioCase{"OnThenOff", {IDC_HTTPD_ON, IDC_HTTPD_OFF}, 1, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// Enter from any field or radio button presses 実行 (seen here by its
// refusal of the empty address); from the Cancel button it presses Cancel.
TEST_F(MainDialogTest, EnterPressesTheDefaultButtonFromFieldsAndRadioButtons) {
    // MessageTexts grows through the whole test, so after the fifth control it must hold five
    // refusals.
    int presses = 0;
    for (int id :
         {IDC_ADDRESS, IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD, IDC_HTTPD_ON, IDC_UPNP_OFF}) {
        if (id == IDC_HTTPD_ON || id == IDC_UPNP_OFF) {
            ASSERT_TRUE(h.ws.ClickRadio(h.Hwnd(), id));
        } else {
            // Typing moves the focus to the field; the empty text keeps the address blank, so the
            // press is refused and no execution starts.
            ASSERT_TRUE(h.ws.Type(h.Hwnd(), id, ""));
        }
        ASSERT_TRUE(h.ws.PressKey(h.Hwnd(), VK_RETURN));
        h.PumpPending();
        EXPECT_EQ(h.ws.MessageTexts().size(), static_cast<std::size_t>(++presses)) << id;
    }
    EXPECT_FALSE(h.dialog.IsEnded());

    h.ws.SetFocusedControl(h.Hwnd(), IDCANCEL);
    ASSERT_TRUE(h.ws.PressKey(h.Hwnd(), VK_RETURN));
    h.PumpPending();
    EXPECT_TRUE(h.dialog.IsEnded());
    EXPECT_EQ(h.ws.MessageTexts().size(), static_cast<std::size_t>(presses));
}

TEST_F(MainDialogTest, StepMessageWhileIdleChangesNothingAndPostsNothing) {
    // Moves the focus away from the address field, where the dialog starts, so that a step which
    // reset the focus would be noticed below.
    h.ws.Type(h.Hwnd(), IDC_LOGIN_PASSWORD, "x");
    PostMessage(h.Hwnd(), UM_STEP, 0, 0);
    ASSERT_TRUE(h.PumpOne());
    EXPECT_EQ(CMessageLoop::Current().QueuedCount(), 0u);
    EXPECT_TRUE(h.ws.MessageTexts().empty());
    EXPECT_EQ(h.dialog.Step(), STEP_IDLE);
    EXPECT_TRUE(h.ControlsEnabled(true));
    EXPECT_EQ(h.ExecuteButtonText(), "実行");
    EXPECT_EQ(h.ws.FocusedControl(h.Hwnd()), IDC_LOGIN_PASSWORD);
    EXPECT_FALSE(h.ws.IsWaitCursorShown());
}

class MissingObjectTest : public MainDialogTest, public ::testing::WithParamInterface<bool> {};

// An execution needs both the record and the session: without either,
// 実行 tells the user and nothing starts.
TEST_P(MissingObjectTest, ExecuteStartsNothing) {
    if (GetParam()) {
        delete g_pSetData;
        // Cleared as well as deleted, because a missing object is recognised by its null pointer;
        // a stale one would lead to freed memory.
        g_pSetData = nullptr;
    } else {
        delete g_pRouterSession;
        g_pRouterSession = nullptr;
    }
    // Valid input, so the message that follows comes from the missing object and not from the
    // input check.
    h.Fill("1.2.3.4", "l", "a");
    ASSERT_TRUE(h.ws.PressButton(h.Hwnd(), IDC_EXECUTE));
    h.PumpPending();
    EXPECT_EQ(h.ws.MessageTexts(), std::vector<std::string>{kCommunicationError});
    EXPECT_EQ(h.dialog.Step(), STEP_IDLE);
    EXPECT_TRUE(h.ControlsEnabled(true));
    EXPECT_EQ(h.dialog.Outcome().kind, FailureKind::Communication);
    if (g_pRouterSession == nullptr) {
        // Notifications and ticks find no session and are dropped.
        SendMessage(h.Hwnd(), UM_TELNET_NOTIFY, TN_FAILED, RC_CONNECTION_CLOSED);
        SendMessage(h.Hwnd(), UM_SOCKET_FAILED, TN_FAILED, RC_SOCKET_ERROR);
        SendMessage(h.Hwnd(), WM_TIMER, IDT_RESPONSE, 0);
        EXPECT_EQ(h.ws.MessageTexts().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(RecordOrSession, MissingObjectTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "NoRecord" : "NoSession"; });

TEST_F(MainDialogTest, MessageBoxesBelongToTheMainWindowWithTheToolsName) {
    PressExecuteOnly();
    ASSERT_EQ(h.ws.MessageBoxes().size(), 1u);
    EXPECT_EQ(h.ws.MessageBoxes()[0].caption, "Kestrel");
    EXPECT_EQ(h.ws.MessageBoxes()[0].owner, h.Hwnd());
}

struct CloseCase {
    const char* name;
    UINT message;
    WPARAM wParam;
};
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseWhileIdleTest : public MainDialogTest,
                           public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseWhileIdleTest, EndsTheDialogAsCancel) {
    PostMessage(h.Hwnd(), GetParam().message, GetParam().wParam, 0);
    h.PumpPending();
    EXPECT_TRUE(h.dialog.IsEnded());
    EXPECT_EQ(h.dialog.ModalResult(), IDCANCEL);
}

// Windows uses the low four bits of a WM_SYSCOMMAND value itself, so they must be masked before
// comparing. SC_CLOSE is 0xF060; with 2 added it is 0xF062, and masking with 0xFFF0 gives 0xF060
// again.
INSTANTIATE_TEST_SUITE_P(
    Requests, CloseWhileIdleTest,
    ::testing::Values(CloseCase{"CancelButton", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
                      CloseCase{"Escape", WM_KEYDOWN, VK_ESCAPE},
                      CloseCase{"CloseCommand", WM_SYSCOMMAND, SC_CLOSE},
                      CloseCase{"CloseCommandLowBits", WM_SYSCOMMAND, SC_CLOSE | 2},
                      CloseCase{"CloseMessage", WM_CLOSE, 0}),
    [](const auto& p) { return std::string(p.param.name); });

struct AboutCase {
    const char* name;
    UINT command;
    bool opens;
    WPARAM answerKey;  // 0: press OK
};
void PrintTo(const AboutCase& c, std::ostream* os) {
    *os << c.name;
}

class AboutBoxTest : public MainDialogTest, public ::testing::WithParamInterface<AboutCase> {};

// System commands 16 to 31 open the About box, which OK, Enter or Esc
// closes; the main dialog is unchanged afterwards.
TEST_P(AboutBoxTest, OpensOnlyForTheAboutCommands) {
    std::vector<int> opened;
    // The About box is modal, so the call that opens it returns only after the box has closed. The
    // observer therefore has to be set before the command is chosen and has to close the box
    // itself, or the test would wait for ever.
    h.ws.SetDialogObserver([&](HWND dialog, int templateId, bool modal) {
        opened.push_back(templateId);
        EXPECT_TRUE(modal);
        if (GetParam().answerKey == 0) {
            EXPECT_TRUE(h.ws.PressButton(dialog, IDOK));
        } else {
            EXPECT_TRUE(h.ws.PressKey(dialog, GetParam().answerKey));
        }
    });
    h.ws.Type(h.Hwnd(), IDC_ADDRESS, "10.0.0.1");
    ASSERT_TRUE(h.ws.ChooseSystemCommand(h.Hwnd(), GetParam().command));
    h.PumpPending();

    EXPECT_EQ(opened, GetParam().opens ? std::vector<int>{IDD_ABOUTBOX} : std::vector<int>{});
    EXPECT_FALSE(h.dialog.IsEnded());
    EXPECT_TRUE(h.ws.MessageTexts().empty());
    EXPECT_EQ(h.ws.ControlText(h.Hwnd(), IDC_ADDRESS), "10.0.0.1");
    EXPECT_TRUE(h.ControlsEnabled(true));
}

// The low four bits do not count here either: 16, 17 and 31 (0x10, 0x11, 0x1F) all mask to 16,
// while 15 masks to 0 and 32 stays 32. The rows lie on and just outside both ends of the range.
INSTANTIATE_TEST_SUITE_P(Commands, AboutBoxTest,
                         ::testing::Values(AboutCase{"Id16ClosedByOk", 16, true, 0},
                                           AboutCase{"Id17ClosedByEsc", 17, true, VK_ESCAPE},
                                           AboutCase{"Id31ClosedByEnter", 31, true, VK_RETURN},
                                           AboutCase{"Id15", 15, false, 0},
                                           AboutCase{"Id32", 32, false, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// Every tick goes on to the default handling; only id 2 belongs to the
// session, and no tick shows anything.
TEST_F(MainDialogTest, TimerTicksReachTheDefaultHandling) {
    for (UINT_PTR id : {UINT_PTR{5}, IDT_RESPONSE}) {
        // Forgets what earlier messages recorded, or the count of one below would include them.
        h.dialog.defaultHandled.clear();
        PostMessage(h.Hwnd(), WM_TIMER, id, 0);
        h.PumpPending();
        ASSERT_EQ(h.dialog.defaultHandled.size(), 1u) << id;
        EXPECT_EQ(h.dialog.defaultHandled[0].message, WM_TIMER);
        EXPECT_EQ(h.dialog.defaultHandled[0].wParam, id);
    }
    EXPECT_TRUE(h.ws.MessageTexts().empty());
    EXPECT_EQ(h.dialog.Step(), STEP_IDLE);
}

struct PaintCase {
    const char* name;
    bool minimized;
    PixelSize client;
    std::vector<int> expected;  // x, y of the drawn icon; empty: nothing drawn
};
void PrintTo(const PaintCase& c, std::ostream* os) {
    *os << c.name;
}

class PaintTest : public MainDialogTest, public ::testing::WithParamInterface<PaintCase> {};

// The minimised window shows the icon centred, the halves truncated toward
// zero (the headless icon is 32 x 32).
TEST_P(PaintTest, DrawsTheIconCentredOnlyWhenMinimised) {
    h.ws.SetMinimized(h.Hwnd(), GetParam().minimized);
    h.ws.SetClientSize(h.Hwnd(), GetParam().client);
    ASSERT_TRUE(h.ws.Repaint(h.Hwnd()));
    h.PumpPending();
    std::vector<int> drawn;
    for (const auto& icon : h.ws.DrawnIcons(h.Hwnd())) {
        EXPECT_EQ(icon.icon, IDR_MAINFRAME);
        // Flattened to x, y pairs: a second icon would add two more numbers and fail the
        // comparison, and nothing drawn leaves the list empty.
        drawn.insert(drawn.end(), {icon.x, icon.y});
    }
    EXPECT_EQ(drawn, GetParam().expected);
}

// The expected positions follow (client - 32 + 1) / 2. For 100 x 80 that is 69 / 2 = 34 and 49 / 2
// = 24; for 101 x 81 it is 35 and 25. With 20 x 10 the values are -11 / 2 = -5 and -21 / 2 = -10,
// where rounding down would give -6 and -11.
INSTANTIATE_TEST_SUITE_P(Sizes, PaintTest,
                         ::testing::Values(PaintCase{"NotMinimised", false, {100, 80}, {}},
                                           PaintCase{"EvenClient", true, {100, 80}, {34, 24}},
                                           PaintCase{"OddClient", true, {101, 81}, {35, 25}},
                                           PaintCase{
                                               "ClientSmallerThanIcon", true, {20, 10}, {-5, -10}}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

}  // namespace kestrel
