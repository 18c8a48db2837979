#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <string>
#include <vector>

#include "CAboutDlg.h"
#include "CDialogUnits.h"
#include "CMessageLoop.h"
#include "CRouterSession.h"
#include "CTextCodec.h"
#include "CWinApp.h"
#include "KestrelVersion.h"
#include "QtDialogHarness.h"
#include "ResourceIds.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

const std::string kSuccessOnOff =
    "'httpd service'コマンドを'on'に設定しました。\n'upnp use'コマンドを'off'に設定しました。";

const std::string kSuccessOffOff =
    "'httpd service'コマンドを'off'に設定しました。\n'upnp use'コマンドを'off'に設定しました。";

std::vector<std::string> Texts(const std::vector<ShownMessageBox>& boxes) {
    std::vector<std::string> texts;
    for (const ShownMessageBox& box : boxes) {
        texts.push_back(box.text);
    }
    return texts;
}

// Every box of the tool: the warning icon, one OK button, "Kestrel", owned
// by the main window.
// The system menu's バージョン情報 Kestrel.
QAction* AboutAction(const QtDialogHarness& h) {
    for (QAction* action : h.Window().SystemMenu()->actions()) {
        if (!action->isSeparator() && action->data().toUInt() == IDM_ABOUTBOX) {
            return action;
        }
    }
    return nullptr;
}

void ExpectToolMessageBoxes(const std::vector<ShownMessageBox>& boxes) {
    for (const ShownMessageBox& box : boxes) {
        EXPECT_EQ(box.icon, QMessageBox::Warning) << box.text;
        EXPECT_EQ(box.buttons, QMessageBox::Ok) << box.text;
        EXPECT_EQ(box.buttonCount, 1) << box.text;
        EXPECT_EQ(box.caption, "Kestrel") << box.text;
        EXPECT_TRUE(box.ownedByMainWindow) << box.text;
    }
}

QWidget* FocusedWidget() {
    return QApplication::focusWidget();
}

TEST(QtMainDialogTest, StartsEmptyBothOffWithTheFocusOnTheAddressAndTabsInCreationOrder) {
    QtDialogHarness h;
    CQtDialogWindow& window = h.Window();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle().toStdString(), "Kestrel");
    EXPECT_EQ(QFontInfo(window.font()).family().toStdString(), "IPAPGothic");
    for (int id : {IDC_ADDRESS, IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD}) {
        EXPECT_TRUE(h.Edit(id)->text().isEmpty()) << id;
    }
    EXPECT_EQ(h.Edit(IDC_ADDRESS)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(h.Edit(IDC_LOGIN_PASSWORD)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(h.Edit(IDC_ADMIN_PASSWORD)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(h.Button(IDC_HTTPD_ON)->isChecked());
    EXPECT_TRUE(h.Button(IDC_HTTPD_OFF)->isChecked());
    EXPECT_FALSE(h.Button(IDC_UPNP_ON)->isChecked());
    EXPECT_TRUE(h.Button(IDC_UPNP_OFF)->isChecked());
    EXPECT_TRUE(qobject_cast<QPushButton*>(h.Button(IDC_EXECUTE))->isDefault());
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.windowIcon().availableSizes().size(), 6);

    ASSERT_EQ(FocusedWidget(), h.Edit(IDC_ADDRESS));
    const int tabOrder[] = {IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD, IDC_HTTPD_ON,
                            IDC_HTTPD_OFF,      IDC_UPNP_ON,        IDC_UPNP_OFF,
                            IDC_EXECUTE,        IDCANCEL,           IDC_ADDRESS};
    for (int id : tabOrder) {
        h.Press(Qt::Key_Tab);
        EXPECT_EQ(FocusedWidget(), window.Control(id)) << "expected " << id;
    }
}

// Tabbing to a push button shows that it has the keyboard focus, the
// default button 実行 included, whose default frame alone looks like a
// focus frame in the platform style.
TEST(QtMainDialogTest, KeyboardFocusOnAPushButtonCanBeSeen) {
    QtDialogHarness h;
    for (int id : {IDC_EXECUTE, IDCANCEL}) {
        QWidget* button = h.Button(id);
        h.Edit(IDC_ADDRESS)->setFocus(Qt::TabFocusReason);
        const QImage unfocused = button->grab().toImage();
        for (int tabs = 0; tabs < 10 && FocusedWidget() != button; ++tabs) {
            h.Press(Qt::Key_Tab);
        }
        ASSERT_EQ(FocusedWidget(), button) << id;
        const QImage focused = button->grab().toImage();
        int changed = 0;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                changed += focused.pixel(x, y) != unfocused.pixel(x, y) ? 1 : 0;
            }
        }
        // More than a tint of the frame: a frame of its own around the label.
        EXPECT_GT(changed, focused.width()) << id;
    }
}

QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// What a screen reader says on each control: a field by its label, an
// ON/OFF button with the setting it belongs to, a group by its label.
TEST(QtMainDialogTest, ScreenReadersNameEachFieldButtonAndGroup) {
    QtDialogHarness h;
    const std::pair<int, const char*> named[] = {
        {IDC_ADDRESS, "IPアドレス"},
        {IDC_LOGIN_PASSWORD, "ログインパスワード"},
        {IDC_ADMIN_PASSWORD, "管理パスワード"},
        {IDC_HTTPD_ON, "httpd service ON"},
        {IDC_HTTPD_OFF, "httpd service OFF"},
        {IDC_UPNP_ON, "upnp use ON"},
        {IDC_UPNP_OFF, "upnp use OFF"},
        {IDC_EXECUTE, "実行"},
        {IDCANCEL, "キャンセル"},
    };
    for (const auto& [id, name] : named) {
        EXPECT_EQ(AccessibleName(h.Window().Control(id)).toStdString(), name) << id;
    }
    std::vector<std::string> groups;
    for (QWidget* control : h.Window().Controls()) {
        if (qobject_cast<QGroupBox*>(control) != nullptr) {
            groups.push_back(AccessibleName(control).toStdString());
        }
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"httpd serviceコマンド", "upnp useコマンド"}));
}

// Clicking one radio button of a group unchecks only the other of that group.
// The menu Qt draws for a field (Shift+F10, as the Menu key or a right
// click) speaks the window's language, whatever the user's locale.
TEST(QtMainDialogTest, AFieldsContextMenuIsJapanese) {
    for (int field : {IDC_ADDRESS, IDC_LOGIN_PASSWORD}) {
        QtDialogHarness h;
        h.Click(field);
        QStringList items;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (const QAction* action : menu->actions()) {
                    if (!action->isSeparator()) {
                        items << action->text().section(u'\t', 0, 0);  // no shortcut
                    }
                }
                menu->close();
            }
        });
        poll.start(20);
        h.Press(Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_TRUE(h.PumpUntil([&] { return !items.isEmpty(); }, std::chrono::seconds(5)));
        const QStringList english = {QStringLiteral("&Undo"),     QStringLiteral("&Redo"),
                                     QStringLiteral("Cu&t"),      QStringLiteral("&Copy"),
                                     QStringLiteral("&Paste"),    QStringLiteral("Delete"),
                                     QStringLiteral("Select All")};
        for (const QString& item : items) {
            EXPECT_FALSE(english.contains(item)) << item.toStdString();
        }
        EXPECT_TRUE(items.contains(QStringLiteral("すべてを選択")))
            << items.join(u'|').toStdString();
    }
}

// The dialogs have no mnemonics: Alt with a letter types nothing, in any
// field (the window system gives such a key press its character).
TEST(QtMainDialogTest, AltWithALetterTypesNothing) {
    QtDialogHarness h;
    for (int field : {IDC_ADDRESS, IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD}) {
        h.Click(field);
        h.Type("x");
        for (const QString& letter : {QStringLiteral("a"), QStringLiteral("A")}) {
            const Qt::KeyboardModifiers modifiers = letter == QStringLiteral("A")
                                                        ? Qt::AltModifier | Qt::ShiftModifier
                                                        : Qt::KeyboardModifiers(Qt::AltModifier);
            QTest::sendKeyEvent(QTest::Click, QGuiApplication::focusWindow(), Qt::Key_A, letter,
                                modifiers);
        }
        h.PumpPending();
        EXPECT_EQ(h.Edit(field)->text(), QStringLiteral("x")) << field;
    }
}

struct RadioArrowCase {
    int from;
    Qt::Key key;
    int to;  // focused and checked afterwards
};

// All four arrows move within a pair of radio buttons and wrap around,
// choosing the button they land on, as on the templates' platform.
TEST(QtMainDialogTest, ArrowsMoveWithinARadioPairAndWrap) {
    const RadioArrowCase cases[] = {
        {IDC_HTTPD_OFF, Qt::Key_Right, IDC_HTTPD_ON}, {IDC_HTTPD_OFF, Qt::Key_Down, IDC_HTTPD_ON},
        {IDC_HTTPD_ON, Qt::Key_Left, IDC_HTTPD_OFF},  {IDC_HTTPD_ON, Qt::Key_Up, IDC_HTTPD_OFF},
        {IDC_HTTPD_ON, Qt::Key_Right, IDC_HTTPD_OFF}, {IDC_UPNP_ON, Qt::Key_Down, IDC_UPNP_OFF},
        {IDC_UPNP_OFF, Qt::Key_Up, IDC_UPNP_ON},      {IDC_UPNP_OFF, Qt::Key_Left, IDC_UPNP_ON},
    };
    for (const RadioArrowCase& c : cases) {
        QtDialogHarness h;
        h.Focus(c.from);
        h.Press(c.key);
        h.PumpPending();
        EXPECT_EQ(FocusedWidget(), h.Button(c.to)) << c.from << " key " << c.key;
        EXPECT_TRUE(h.Button(c.to)->isChecked()) << c.from << " key " << c.key;
        EXPECT_FALSE(h.Button(c.from)->isChecked()) << c.from << " key " << c.key;
    }
}

// A click anywhere in the rectangle the template gives a radio button
// chooses it, also right of its text near the button's right edge.
TEST(QtMainDialogTest, ARadioButtonTakesClicksInItsWholeRectangle) {
    for (int id : {IDC_HTTPD_ON, IDC_HTTPD_OFF, IDC_UPNP_ON, IDC_UPNP_OFF}) {
        QtDialogHarness h;
        QAbstractButton* button = h.Button(id);
        const bool wasChecked = button->isChecked();
        if (wasChecked) {  // start from the other one of the pair
            h.Click(id == IDC_HTTPD_OFF ? IDC_HTTPD_ON : IDC_UPNP_ON);
        }
        ClickThroughWindow(button, QPoint(button->width() - 2, button->height() / 2));
        h.PumpPending();
        EXPECT_TRUE(button->isChecked()) << id;
    }
}

TEST(QtMainDialogTest, RadioClicksStayWithinTheirGroup) {
    QtDialogHarness h;
    h.Click(IDC_HTTPD_ON);
    EXPECT_TRUE(h.Button(IDC_HTTPD_ON)->isChecked());
    EXPECT_FALSE(h.Button(IDC_HTTPD_OFF)->isChecked());
    EXPECT_TRUE(h.Button(IDC_UPNP_OFF)->isChecked());
    h.PumpPending();
    h.dialog.UpdateData(true);
    EXPECT_EQ(h.dialog.HttpdChoice(), 0);
    EXPECT_EQ(h.dialog.UpnpChoice(), 1);
}

struct PostedCase {
    const char* name;
    std::function<void(QtDialogHarness& h)> act;
    UINT message;  // WM_NULL: nothing is queued
    WPARAM wParam;
};
void PrintTo(const PostedCase& c, std::ostream* os) {
    *os << c.name;
}

class PostedMessageTest : public ::testing::TestWithParam<PostedCase> {};

// What the user does reaches the dialog only as a message in the loop's
// queue, addressed to the dialog; nothing runs before it is pumped.
TEST_P(PostedMessageTest, UserInputIsQueuedForTheDialog) {
    QtDialogHarness h;
    h.PumpPending();
    GetParam().act(h);
    EXPECT_EQ(h.dialog.Step(), STEP_IDLE);
    EXPECT_TRUE(h.messageBoxes.empty());
    MSG msg;
    const bool queued = PeekMessage(&msg, true);
    if (GetParam().message == WM_NULL) {
        EXPECT_FALSE(queued);
        return;
    }
    ASSERT_TRUE(queued);
    EXPECT_EQ(msg.hwnd, h.Hwnd());
    EXPECT_EQ(msg.message, GetParam().message);
    EXPECT_EQ(msg.wParam, GetParam().wParam);
    EXPECT_FALSE(PeekMessage(&msg, false));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PostedMessageTest,
    ::testing::Values(
        PostedCase{"EnterInAField",
                   [](QtDialogHarness& h) {
                       h.Focus(IDC_LOGIN_PASSWORD);
                       h.Press(Qt::Key_Return);
                   },
                   WM_KEYDOWN, VK_RETURN},
        PostedCase{"KeypadEnterOnARadioButton",
                   [](QtDialogHarness& h) {
                       h.Focus(IDC_UPNP_ON);
                       h.Press(Qt::Key_Enter, Qt::KeypadModifier);
                   },
                   WM_KEYDOWN, VK_RETURN},
        PostedCase{"EnterOnTheCancelButton",
                   [](QtDialogHarness& h) {
                       h.Focus(IDCANCEL);
                       h.Press(Qt::Key_Return);
                   },
                   WM_KEYDOWN, VK_RETURN},
        PostedCase{"Esc", [](QtDialogHarness& h) { h.Press(Qt::Key_Escape); }, WM_KEYDOWN,
                   VK_ESCAPE},
        PostedCase{"ClickOnExecute", [](QtDialogHarness& h) { h.Click(IDC_EXECUTE); }, WM_COMMAND,
                   MAKEWPARAM(IDC_EXECUTE, BN_CLICKED)},
        PostedCase{"SpaceOnExecute",
                   [](QtDialogHarness& h) {
                       h.Focus(IDC_EXECUTE);
                       h.Press(Qt::Key_Space);
                   },
                   WM_COMMAND, MAKEWPARAM(IDC_EXECUTE, BN_CLICKED)},
        PostedCase{"ClickOnARadioButton", [](QtDialogHarness& h) { h.Click(IDC_HTTPD_ON); },
                   WM_COMMAND, MAKEWPARAM(IDC_HTTPD_ON, BN_CLICKED)},
        PostedCase{"ClickOnADisabledButton",
                   [](QtDialogHarness& h) {
                       h.ws.EnableControl(h.Hwnd(), IDC_EXECUTE, false);
                       h.Click(IDC_EXECUTE);
                   },
                   WM_NULL, 0},
        PostedCase{"TheCloseButton", [](QtDialogHarness& h) { h.Window().close(); }, WM_SYSCOMMAND,
                   SC_CLOSE},
        PostedCase{"TheAboutItem",
                   [](QtDialogHarness& h) {
                       QMenu* menu = h.Window().SystemMenu();
                       h.Window().OpenSystemMenu(h.Window().mapToGlobal(QPoint(5, 250)));
                       ClickThroughWindow(menu, menu->actionGeometry(menu->actions()[2]).center());
                   },
                   WM_SYSCOMMAND, IDM_ABOUTBOX},
        PostedCase{"F1InAField", [](QtDialogHarness& h) { h.Press(Qt::Key_F1); }, WM_SYSCOMMAND,
                   IDM_ABOUTBOX},
        PostedCase{"F1OnAButton",
                   [](QtDialogHarness& h) {
                       h.Focus(IDC_EXECUTE);
                       h.Press(Qt::Key_F1);
                   },
                   WM_SYSCOMMAND, IDM_ABOUTBOX},
        PostedCase{"TypingIntoAField", [](QtDialogHarness& h) { h.Type("10.0.0.1"); }, WM_NULL, 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct LayoutCase {
    const char* name;
    int templateId;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Every control sits where its template puts it, converted with the dialog
// font's units; the icon control takes the icon's size.
TEST_P(LayoutTest, ControlsSitWhereTheTemplatePutsThem) {
    QtDialogHarness h;
    CAboutDlg about;
    CQtDialogWindow* window = &h.Window();
    if (GetParam().templateId == IDD_ABOUTBOX) {
        ASSERT_TRUE(about.Create());
        window = h.ws.Window(about.GetSafeHwnd());
    }
    ASSERT_NE(window, nullptr);
    const DialogTemplate& dialogTemplate = window->Template();
    const CDialogUnits units(window->font());
    EXPECT_EQ(units.BaseWidth(), 7);
    EXPECT_EQ(units.BaseHeight(), 13);
    EXPECT_EQ(window->size(),
              QSize(units.ToPixelsX(dialogTemplate.width), units.ToPixelsY(dialogTemplate.height)));
    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        QRect expected = units.ToPixels(control.x, control.y, control.width, control.height);
        if (control.kind == ControlKind::StaticIcon) {
            expected.setSize(QSize(32, 32));
        }
        const QRect actual = window->Controls()[static_cast<std::size_t>(i)]->geometry();
        SCOPED_TRACE(std::string("control ") + std::to_string(i) + " " + control.text);
        EXPECT_LE(std::abs(actual.x() - expected.x()), 1);
        EXPECT_LE(std::abs(actual.y() - expected.y()), 1);
        EXPECT_LE(std::abs(actual.width() - expected.width()), 1);
        EXPECT_LE(std::abs(actual.height() - expected.height()), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, LayoutTest,
                         ::testing::Values(LayoutCase{"Main", IDD_MAIN},
                                           LayoutCase{"About", IDD_ABOUTBOX}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The labels fit the places the templates give them, condensed slightly at
// most (to 85 % of their width), and the text ends at least the template's gap short of the
// control to its right (the gap between label and field).
TEST_P(LayoutTest, LabelsFitTheirPlacesAndLeaveTheGapToTheirFields) {
    QtDialogHarness h;
    CAboutDlg about;
    CQtDialogWindow* window = &h.Window();
    if (GetParam().templateId == IDD_ABOUTBOX) {
        ASSERT_TRUE(about.Create());
        window = h.ws.Window(about.GetSafeHwnd());
    }
    ASSERT_NE(window, nullptr);
    const DialogTemplate& dialogTemplate = window->Template();
    const CDialogUnits units(window->font());
    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& label = dialogTemplate.controls[i];
        if (label.kind != ControlKind::StaticText) {
            continue;
        }
        const QWidget* widget = window->Controls()[static_cast<std::size_t>(i)];
        const int textWidth =
            widget->fontMetrics().horizontalAdvance(QString::fromUtf8(label.text));
        const int stretch = widget->font().stretch();
        SCOPED_TRACE(label.text);
        EXPECT_LE(textWidth, widget->width());
        EXPECT_TRUE(stretch == QFont::AnyStretch || stretch >= 85) << stretch;
        // The nearest control to the right on the label's row.
        for (int j = 0; j < dialogTemplate.controlCount; ++j) {
            const ControlTemplate& field = dialogTemplate.controls[j];
            const bool sameRow =
                field.y < label.y + label.height && label.y < field.y + field.height;
            if (j == i || !sameRow || field.x < label.x + label.width ||
                field.kind == ControlKind::GroupBox) {
                continue;
            }
            const int gapUnits = field.x - (label.x + label.width);
            const int textEnd = widget->x() + textWidth;
            const int fieldStart = window->Controls()[static_cast<std::size_t>(j)]->x();
            EXPECT_GE(fieldStart - textEnd, units.ToPixelsX(gapUnits)) << "before control " << j;
        }
    }
}

TEST(QtMainDialogTest, TheMainDialogAtTheTemplateSizeForItsFont) {
    // 182 x 160 units with a 7 x 13 pixel font: 319 x 260 pixels (MulDiv
    // rounds 318.5 up).
    QtDialogHarness h;
    EXPECT_EQ(h.Window().size(), QSize(319, 260));
    EXPECT_EQ(h.Window().Control(IDC_ADDRESS)->geometry(), QRect(123, 18, 145, 23));
}

// Typing, a radio click and Enter in a field run one whole execution on the
// real widgets; the controls stay locked until its message is answered, and
// the box shows the arrow, not the wait cursor.
TEST(QtMainDialogTest, EnterInAFieldRunsAnExecutionAgainstTheRouter) {
    routersim::Simulator router{routersim::Scenario{}};
    ASSERT_TRUE(router.Start(TestLoopbackAddress())) << router.StartError();
    QtDialogHarness h;
    bool lockedDuringBox = false;
    bool executingLabel = false;
    bool arrowOverTheBox = false;
    bool closedBeforeTheBox = false;
    bool aboutGreyedDuringTheBox = false;
    bool f1OpenedNothing = false;
    QString iconName;
    h.onMessageBox = [&](QMessageBox& box) {
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) {
                iconName = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
            }
        }
        // F1 reaching the main window (were the box not modal) asks the
        // dialog for nothing while the run holds it: no command is queued.
        aboutGreyedDuringTheBox = !AboutAction(h)->isEnabled();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(&h.Window(), &f1);
        MSG queued;
        f1OpenedNothing =
            !CMessageLoop::Current().PeekMessage(&queued, false) || queued.message != WM_SYSCOMMAND;
        if (!f1OpenedNothing) {
            CMessageLoop::Current().PeekMessage(&queued, true);  // no About box in a test
        }
        // The router has seen the connection end before the box is read.
        closedBeforeTheBox = router.WaitForFinishedConnections(1, std::chrono::seconds(2));
        lockedDuringBox = h.ControlsEnabled(false);
        executingLabel = h.Button(IDC_EXECUTE)->text() == QStringLiteral("実行中");
        arrowOverTheBox = QApplication::overrideCursor() == nullptr;
        box.grab().save(QString::fromStdString(ScreenshotPath("message-box.png")));
    };

    h.Fill(TestLoopbackAddress(), "demo-login", "demo-admin");
    h.Click(IDC_HTTPD_ON);
    h.Click(IDC_ADMIN_PASSWORD);
    h.Press(Qt::Key_Return);
    ASSERT_TRUE(h.PumpUntil([&] { return h.ExecutionFinished(); }));

    EXPECT_EQ(Texts(h.messageBoxes), std::vector<std::string>{kSuccessOnOff});
    ExpectToolMessageBoxes(h.messageBoxes);
    EXPECT_TRUE(lockedDuringBox);
    EXPECT_TRUE(executingLabel);
    EXPECT_TRUE(arrowOverTheBox);
    EXPECT_TRUE(closedBeforeTheBox);
    EXPECT_TRUE(aboutGreyedDuringTheBox);
    // A screen reader names the box's icon.
    EXPECT_EQ(iconName, QStringLiteral("警告"));
    EXPECT_TRUE(f1OpenedNothing);
    EXPECT_TRUE(AboutAction(h)->isEnabled());
    EXPECT_TRUE(h.ControlsEnabled(true));
    EXPECT_EQ(h.Button(IDC_EXECUTE)->text(), QStringLiteral("実行"));
    // The box handed the activation back to the main window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&h.Window()));
    EXPECT_EQ(FocusedWidget(), h.Edit(IDC_ADDRESS));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(router.WaitForFinishedConnections(1, std::chrono::seconds(5)));
    EXPECT_TRUE(router.Saved().httpd);
    EXPECT_FALSE(router.Saved().upnp);
}

// A second box opens while the success box waits (a message told from a
// loop nested in the first box's, as a failure report arriving then would
// be; a close after the save is not one). That box is owned by the box
// below, takes the keyboard, and hands it back when it closes, so Enter,
// Enter closes both and the focus is back in the dialog. The boxes wait in
// loops nested in the test's own, so the test acts from a timer; past its
// time limit it answers whatever is left with the mouse.
TEST(QtMainDialogTest, ABoxOverAnotherTakesTheKeyboardAndHandsItBack) {
    routersim::Simulator router{routersim::Scenario{}};
    ASSERT_TRUE(router.Start(TestLoopbackAddress())) << router.StartError();
    QtDialogHarness h;
    h.answerMessageBoxes = false;
    const auto box = [&h](std::size_t i) -> QMessageBox* {
        return i < h.messageBoxes.size() ? h.messageBoxes[i].widget.data() : nullptr;
    };
    enum class Stage { FirstShown, SecondShown, SecondAnswered, Done };
    Stage stage = Stage::FirstShown;
    bool secondOwnedByFirst = false;
    bool secondTookTheFocus = false;
    bool firstGotTheFocusBack = false;
    bool keysArrived = true;
    QTimer driver;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* active = QApplication::activeWindow();
        if (std::chrono::steady_clock::now() > deadline) {
            for (std::size_t i = h.messageBoxes.size(); i-- > 0;) {
                if (QMessageBox* open = box(i)) {
                    open->button(QMessageBox::Ok)->click();
                }
            }
            return;
        }
        switch (stage) {
            case Stage::FirstShown:
                if (box(0) != nullptr && active == box(0)) {
                    QTimer::singleShot(
                        0, [] { AfxMessageBox(CTextCodec::ToAnsi("通信エラーが発生しました")); });
                    stage = Stage::SecondShown;
                }
                break;
            case Stage::SecondShown:
                if (box(1) != nullptr) {
                    secondOwnedByFirst = box(1)->parentWidget() == box(0);
                }
                if (box(1) != nullptr && active == box(1)) {
                    secondTookTheFocus =
                        QApplication::focusWidget() == box(1)->button(QMessageBox::Ok);
                    keysArrived = PressInFocusWindow(Qt::Key_Return) && keysArrived;
                    stage = Stage::SecondAnswered;
                }
                break;
            case Stage::SecondAnswered:
                if (h.messageBoxes.size() == 2 && box(1) == nullptr && active == box(0)) {
                    firstGotTheFocusBack =
                        QApplication::focusWidget() == box(0)->button(QMessageBox::Ok);
                    keysArrived = PressInFocusWindow(Qt::Key_Return) && keysArrived;
                    stage = Stage::Done;
                }
                break;
            case Stage::Done:
                break;
        }
    });
    driver.start(10);
    h.Fill(TestLoopbackAddress(), "demo-login", "demo-admin");
    h.Press(Qt::Key_Return);
    ASSERT_TRUE(h.PumpUntil([&] { return h.ExecutionFinished(); }));
    driver.stop();

    EXPECT_EQ(Texts(h.messageBoxes),
              (std::vector<std::string>{kSuccessOffOff, "通信エラーが発生しました"}));
    ExpectToolMessageBoxes(h.messageBoxes);
    ASSERT_EQ(h.messageBoxes.size(), 2u);
    EXPECT_EQ(h.messageBoxes[0].owner, &h.Window());
    EXPECT_TRUE(secondOwnedByFirst);
    EXPECT_TRUE(secondTookTheFocus);
    EXPECT_TRUE(firstGotTheFocusBack);
    EXPECT_TRUE(keysArrived);
    EXPECT_EQ(stage, Stage::Done);
    EXPECT_TRUE(h.PumpUntil([&] { return QApplication::activeWindow() == &h.Window(); },
                            std::chrono::seconds(5)));
    EXPECT_EQ(FocusedWidget(), h.Edit(IDC_ADDRESS));
}

struct FailureCase {
    const char* name;
    std::function<void(routersim::Scenario&)> configure;
    std::string address;  // empty: the simulator's address
    std::string login;
    std::string admin;
    std::vector<std::string> messages;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class FailureMessageTest : public ::testing::TestWithParam<FailureCase> {};

// Boxes shown from the step machine, from inside the session's wait (the
// login refusal arrives as a transport notification) and before any
// connection, each answered while its own loop runs.
TEST_P(FailureMessageTest, ShowsTheToolsMessageBoxesAndEndsIdle) {
    const FailureCase& c = GetParam();
    routersim::Scenario scenario;
    if (c.configure) {
        c.configure(scenario);
    }
    routersim::Simulator router(scenario);
    ASSERT_TRUE(router.Start(TestLoopbackAddress())) << router.StartError();
    QtDialogHarness h;
    std::vector<bool> connectionsEndedAtEachBox;
    h.onMessageBox = [&](QMessageBox&) {
        const std::size_t accepted = router.ConnectionCount();
        connectionsEndedAtEachBox.push_back(
            accepted == 0 || router.WaitForFinishedConnections(accepted, std::chrono::seconds(2)));
    };
    h.Fill(c.address.empty() ? TestLoopbackAddress() : c.address, c.login, c.admin);
    h.Click(IDC_EXECUTE);
    ASSERT_TRUE(h.PumpUntil([&] { return h.ExecutionFinished(); }));

    EXPECT_EQ(Texts(h.messageBoxes), c.messages);
    // No box is shown while the router still holds the connection.
    EXPECT_EQ(connectionsEndedAtEachBox, std::vector<bool>(c.messages.size(), true));
    ExpectToolMessageBoxes(h.messageBoxes);
    EXPECT_TRUE(h.ControlsEnabled(true));
    EXPECT_EQ(h.Button(IDC_EXECUTE)->text(), QStringLiteral("実行"));
    EXPECT_FALSE(h.dialog.IsEnded());
}

INSTANTIATE_TEST_SUITE_P(
    Situations, FailureMessageTest,
    ::testing::Values(FailureCase{"AddressRefused",
                                  nullptr,
                                  "0.0.0.0",
                                  "demo-login",
                                  "demo-admin",
                                  {"IPアドレスに誤りがあります"}},
                      FailureCase{"LoginRejected",
                                  [](routersim::Scenario& s) {
                                      s.drop.point = routersim::DropPoint::AfterLoginPassword;
                                  },
                                  "",
                                  "demo-login",
                                  "demo-admin",
                                  {"ログインパスワードに誤りがあります"}},
                      FailureCase{"AdminRejected",
                                  nullptr,
                                  "",
                                  "demo-login",
                                  "wrong",
                                  {"管理者パスワードに誤りがあります"}},
                      FailureCase{"SaveRejected",
                                  [](routersim::Scenario& s) { s.rejectedCommands = {"save"}; },
                                  "",
                                  "demo-login",
                                  "demo-admin",
                                  {"設定に失敗しました"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Esc, the close button and the Cancel button while the session waits, and
// a close request between two waits (while the success box is up): all are
// refused, and the execution ends normally. The waits show the wait cursor
// and the window goes on painting. Idle, Esc ends the dialog.
TEST(QtMainDialogTest, CloseRequestsAreRefusedDuringAnExecution) {
    routersim::Scenario scenario;
    scenario.pacing.replyDelay = std::chrono::milliseconds(150);
    routersim::Simulator router(scenario);
    ASSERT_TRUE(router.Start(TestLoopbackAddress())) << router.StartError();
    QtDialogHarness h;
    int paintsDuringWaits = 0;
    bool pressedDuringWait = false;
    bool waitCursorDuringWaits = true;
    QTimer pokes;
    QObject::connect(&pokes, &QTimer::timeout, [&] {
        if (h.dialog.Step() != STEP_APPLY && h.dialog.Step() != STEP_OPEN) {
            return;
        }
        pressedDuringWait = true;
        // The wait cursor belongs to the session's waits for the router. A
        // poke can also land between two steps (the next step is posted, not
        // yet run) or on the success box, which shows the arrow on purpose.
        const bool sessionWaits =
            g_pRouterSession != nullptr && g_pRouterSession->ExchangeState() == EXCHANGE_WAITING;
        const bool boxUp = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        const QCursor* cursor = QApplication::overrideCursor();
        waitCursorDuringWaits =
            waitCursorDuringWaits &&
            (!sessionWaits || boxUp || (cursor != nullptr && cursor->shape() == Qt::WaitCursor));
        QTest::keyClick(h.Window().windowHandle(), Qt::Key_Escape);
        h.Press(Qt::Key_Escape);
        h.Window().close();
        h.Click(IDCANCEL);
        // Painting goes on while the session waits.
        h.Window().repaint();
        ++paintsDuringWaits;
    });
    pokes.start(100);
    h.onMessageBox = [&](QMessageBox&) { h.Window().close(); };

    h.Fill(TestLoopbackAddress(), "demo-login", "demo-admin");
    h.Press(Qt::Key_Return);
    ASSERT_TRUE(h.PumpUntil([&] { return h.ExecutionFinished(); }));
    pokes.stop();

    EXPECT_TRUE(pressedDuringWait);
    EXPECT_TRUE(waitCursorDuringWaits);
    EXPECT_GT(paintsDuringWaits, 0);
    EXPECT_EQ(h.messageBoxes.size(), 1u);
    EXPECT_TRUE(h.dialog.Outcome().ok);
    h.PumpPending();
    EXPECT_FALSE(h.dialog.IsEnded());
    EXPECT_TRUE(h.Window().isVisible());

    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.Window()));
    h.Press(Qt::Key_Escape);
    h.PumpPending();
    EXPECT_TRUE(h.dialog.IsEnded());
    EXPECT_EQ(h.dialog.ModalResult(), IDCANCEL);
}

struct MenuOpener {
    const char* name;
    std::function<void(QtDialogHarness& h)> open;
};

void PrintTo(const MenuOpener& c, std::ostream* os) {
    *os << c.name;
}

class SystemMenuTest : public ::testing::TestWithParam<MenuOpener> {};

// The popup system menu holds Close, a separator and the About item; the
// About item opens the About box modally over the main dialog through the
// message queue, and its OK button closes it.
TEST_P(SystemMenuTest, OpensTheAboutBox) {
    QtDialogHarness h;
    QMenu* menu = h.Window().SystemMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text().toStdString(), "閉じる");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text().toStdString(), "バージョン情報 Kestrel(&A)...");

    GetParam().open(h);
    ASSERT_TRUE(menu->isVisible());

    std::string caption;
    std::string versionText;
    bool modal = false;
    bool mainLocked = false;
    h.ws.SetDialogObserver([&](CQtDialogWindow& about, bool isModal) {
        modal = isModal;
        caption = about.windowTitle().toStdString();
        QTimer::singleShot(0, &about, [&, window = &about] {
            versionText = qobject_cast<QLabel*>(window->Controls()[1])->text().toStdString();
            mainLocked = window->isModal() && window->parentWidget() == &h.Window();
            window->grab().save(QString::fromStdString(ScreenshotPath("about-box.png")));
            ClickThroughWindow(window->Control(IDOK));
        });
    });
    ClickThroughWindow(menu, menu->actionGeometry(actions[2]).center());
    ASSERT_TRUE(h.PumpUntil([&] { return !versionText.empty(); }));
    h.PumpPending();

    EXPECT_TRUE(modal);
    EXPECT_TRUE(mainLocked);
    EXPECT_EQ(caption, "バージョン情報 Kestrel");
    EXPECT_EQ(versionText, "Kestrel Version " KESTREL_VERSION_STRING);
    EXPECT_FALSE(h.dialog.IsEnded());
    EXPECT_TRUE(h.messageBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Openers, SystemMenuTest,
                         ::testing::Values(MenuOpener{"AltSpace",
                                                      [](QtDialogHarness& h) {
                                                          h.Press(Qt::Key_Space, Qt::AltModifier);
                                                      }},
                                           MenuOpener{"RightClickOnTheBackground",
                                                      [](QtDialogHarness& h) {
                                                          QTest::mouseClick(
                                                              h.Window().windowHandle(),
                                                              Qt::RightButton, {}, QPoint(5, 250));
                                                      }},
                                           MenuOpener{"ShiftF10OnARadioButton",
                                                      [](QtDialogHarness& h) {
                                                          h.Focus(IDC_UPNP_OFF);
                                                          h.Press(Qt::Key_F10, Qt::ShiftModifier);
                                                      }},
                                           MenuOpener{"ShiftF10OnAPushButton",
                                                      [](QtDialogHarness& h) {
                                                          h.Focus(IDCANCEL);
                                                          h.Press(Qt::Key_F10, Qt::ShiftModifier);
                                                      }}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(QtMainDialogTest, TheCloseItemOfTheSystemMenuEndsTheIdleDialog) {
    QtDialogHarness h;
    QMenu* menu = h.Window().SystemMenu();
    QTest::mouseClick(h.Window().windowHandle(), Qt::RightButton, {}, QPoint(5, 250));
    ASSERT_TRUE(menu->isVisible());
    ClickThroughWindow(menu, menu->actionGeometry(menu->actions()[0]).center());
    h.PumpPending();
    EXPECT_TRUE(h.dialog.IsEnded());
    EXPECT_EQ(h.dialog.ModalResult(), IDCANCEL);
}

// Minimised, the dialog draws its icon centred in its client area.
TEST(QtMainDialogTest, PaintsItsIconWhileMinimised) {
    QtDialogHarness h;
    CQtDialogWindow& window = h.Window();
    window.setWindowState(Qt::WindowMinimized);
    h.PumpPending();
    ASSERT_TRUE(window.isMinimized());
    // The window's own painting, without the controls on top of it.
    QImage image(window.size(), QImage::Format_ARGB32);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // (319 - 32 + 1) / 2 = 144 across, (260 - 32 + 1) / 2 = 114 down; the
    // router's body is blue near the icon's bottom middle.
    const QColor body = image.pixelColor(144 + 16, 114 + 26);
    EXPECT_GT(body.blue(), body.red() + 50);
    const QColor background = image.pixelColor(5, 5);
    EXPECT_EQ(background, window.palette().window().color());
}

// The screenshots a person looks at: the dialog as typed into, and a box.
TEST(QtMainDialogTest, WritesScreenshotsOfTheDialogAndABox) {
    QtDialogHarness h;
    h.Fill("192.168.0.1", "secret", "secret");
    h.Click(IDC_UPNP_ON);
    const std::string dialogPath = ScreenshotPath("main-dialog.png");
    ASSERT_TRUE(h.Window().grab().save(QString::fromStdString(dialogPath)));
    h.onMessageBox = [](QMessageBox& box) {
        box.grab().save(QString::fromStdString(ScreenshotPath("message-box-refused.png")));
    };
    h.Click(IDC_ADDRESS);
    h.Press(Qt::Key_A, Qt::ControlModifier);
    h.Type("256.1.1.1");
    h.Press(Qt::Key_Return);
    ASSERT_TRUE(h.PumpUntil([&] { return h.ExecutionFinished(); }));
    EXPECT_EQ(Texts(h.messageBoxes), std::vector<std::string>{"IPアドレスに誤りがあります"});
    EXPECT_TRUE(QImage(QString::fromStdString(dialogPath)).width() == 319);
}

}  // namespace

}  // namespace kestrel
