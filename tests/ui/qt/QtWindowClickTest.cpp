// Clicks as the window system delivers them: to the dialog's QWindow at a
// point, so the widget under that point is the one that gets the click,
// whatever lies on top of whatever. A click on each control's centre must
// reach that control and nothing else.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <string>
#include <vector>

#include "CAboutDlg.h"
#include "CMessageLoop.h"
#include "QtDialogHarness.h"
#include "ResourceIds.h"

namespace kestrel {

namespace {

// What every control shows and what the dialog was told: the state a click
// may change.
struct WindowState {
    QWidget* focus = nullptr;
    std::vector<bool> checked;           // per control, template order
    std::vector<WPARAM> commandsPosted;  // WM_COMMAND wParams, queue order
};

WindowState Capture(const CQtDialogWindow& window) {
    WindowState state;
    state.focus = window.focusWidget();
    for (QWidget* control : window.Controls()) {
        const auto* radio = qobject_cast<const QRadioButton*>(control);
        state.checked.push_back(radio != nullptr && radio->isChecked());
    }
    return state;
}

// Takes what the click queued off the loop, undispatched, so nothing runs.
std::vector<WPARAM> TakeCommands(HWND dialog) {
    std::vector<WPARAM> commands;
    MSG msg;
    while (PeekMessage(&msg, true)) {
        if (msg.hwnd == dialog && msg.message == WM_COMMAND) {
            commands.push_back(msg.wParam);
        }
    }
    return commands;
}

// The other radio button of the group of `index`, -1 for none.
int PartnerOf(const CQtDialogWindow& window, int index) {
    const auto* radio = qobject_cast<const QRadioButton*>(window.Controls()[index]);
    if (radio == nullptr || radio->group() == nullptr) {
        return -1;
    }
    for (QAbstractButton* other : radio->group()->buttons()) {
        if (other != radio) {
            const auto& controls = window.Controls();
            return static_cast<int>(std::find(controls.begin(), controls.end(), other) -
                                    controls.begin());
        }
    }
    return -1;
}

// Clicks the centre of every control of `window` in turn and checks what
// reacted: a field takes the focus; a radio button is checked, its partner
// unchecked, and it takes the focus; a push button takes the focus and is
// pressed (the dialog is told); a label, a group box or an icon changes
// nothing, not even the focus. Nothing else changes in any case.
void ClickEveryControl(CQtDialogWindow& window) {
    const DialogTemplate& dialogTemplate = window.Template();
    const auto& controls = window.Controls();
    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        QWidget* target = controls[static_cast<std::size_t>(i)];
        SCOPED_TRACE(std::string("control ") + std::to_string(i) + " id " +
                     std::to_string(control.id) + " " + (control.text ? control.text : ""));
        // The focus somewhere else, the target unchecked.
        for (QWidget* other : controls) {
            if (other != target && other->focusPolicy() != Qt::NoFocus) {
                other->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
        if (const int partner = PartnerOf(window, i); partner >= 0) {
            window.SetChecked(dialogTemplate.controls[partner].id, true);
        }
        TakeCommands(window.Dialog());
        WindowState expected = Capture(window);

        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, target->geometry().center());

        WindowState actual = Capture(window);
        actual.commandsPosted = TakeCommands(window.Dialog());
        switch (control.kind) {
            case ControlKind::Edit:
                expected.focus = target;
                break;
            case ControlKind::AutoRadioButton:
                expected.focus = target;
                expected.checked[static_cast<std::size_t>(i)] = true;
                expected.checked[static_cast<std::size_t>(PartnerOf(window, i))] = false;
                expected.commandsPosted = {
                    MAKEWPARAM(static_cast<unsigned>(control.id), BN_CLICKED)};
                break;
            case ControlKind::PushButton:
            case ControlKind::DefPushButton:
                expected.focus = target;
                expected.commandsPosted = {
                    MAKEWPARAM(static_cast<unsigned>(control.id), BN_CLICKED)};
                break;
            default:
                break;
        }
        EXPECT_EQ(actual.focus, expected.focus)
            << "focus on " << (actual.focus ? actual.focus->metaObject()->className() : "none");
        EXPECT_EQ(actual.checked, expected.checked);
        EXPECT_EQ(actual.commandsPosted, expected.commandsPosted);
    }
}

TEST(QtWindowClickTest, EachControlOfTheMainDialogTakesTheClickOnItsCentre) {
    QtDialogHarness h;
    ClickEveryControl(h.Window());
}

TEST(QtWindowClickTest, EachControlOfTheAboutBoxTakesTheClickOnItsCentre) {
    QtDialogHarness h;
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    h.ws.ShowDialogWindow(about.GetSafeHwnd(), false);
    CQtDialogWindow* window = h.ws.Window(about.GetSafeHwnd());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ClickEveryControl(*window);
}

}  // namespace

}  // namespace kestrel
