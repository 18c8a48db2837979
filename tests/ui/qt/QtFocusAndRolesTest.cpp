// What the keyboard focus shows on the push buttons, and what screen readers
// are told about the windows: the default button follows the focus, the
// focus frame stands out from the button's face, the windows are dialogs.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <string>

#include "CAboutDlg.h"
#include "QtDialogHarness.h"
#include "ResourceIds.h"

namespace kestrel {

namespace {

QAccessibleInterface* Accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

bool IsDefault(QtDialogHarness& h, int controlId) {
    return qobject_cast<QPushButton*>(h.Button(controlId))->isDefault();
}

bool AnnouncedAsDefault(QtDialogHarness& h, int controlId) {
    return Accessible(h.Button(controlId))->state().defaultButton;
}

// Tab through the whole window: on キャンセル, キャンセル is the default
// button (shown and told); everywhere else 実行 is.
TEST(QtFocusAndRolesTest, TheDefaultButtonFollowsTheFocus) {
    QtDialogHarness h;
    const int tabOrder[] = {IDC_ADDRESS,   IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD, IDC_HTTPD_ON,
                            IDC_HTTPD_OFF, IDC_UPNP_ON,        IDC_UPNP_OFF,       IDC_EXECUTE,
                            IDCANCEL,      IDC_ADDRESS};
    for (std::size_t i = 0; i < std::size(tabOrder); ++i) {
        const int focused = tabOrder[i];
        ASSERT_EQ(QApplication::focusWidget(), h.Window().Control(focused)) << focused;
        const int expectedDefault = focused == IDCANCEL ? IDCANCEL : IDC_EXECUTE;
        for (int button : {IDC_EXECUTE, IDCANCEL}) {
            SCOPED_TRACE("focus on " + std::to_string(focused) + ", button " +
                         std::to_string(button));
            EXPECT_EQ(IsDefault(h, button), button == expectedDefault);
            EXPECT_EQ(AnnouncedAsDefault(h, button), button == expectedDefault);
        }
        h.Press(Qt::Key_Tab);
    }
}

// WCAG's relative luminance and contrast ratio, written out here.
double Luminance(QRgb rgb) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette DarkPalette() {
    QPalette dark;
    const QColor window(0x35, 0x35, 0x35);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

struct PaletteCase {
    const char* name;
    bool dark;
};

void PrintTo(const PaletteCase& c, std::ostream* os) {
    *os << c.name;
}

class FocusFrameTest : public ::testing::TestWithParam<PaletteCase> {};

// The focus mark on 実行 and キャンセル, measured as WCAG 2.2 measures a
// focus indicator: the pixels that change when the keyboard brings the
// focus, each against itself unfocused. Those that change by at least 3:1
// must cover at least the area of a 2-pixel line around the button.
TEST_P(FocusFrameTest, ContrastsWithTheButtonsFaceByThreeToOne) {
    QtDialogHarness h;
    if (GetParam().dark) {
        h.Window().setPalette(DarkPalette());
    }
    for (int id : {IDC_EXECUTE, IDCANCEL}) {
        SCOPED_TRACE(id);
        QWidget* button = h.Button(id);
        h.Focus(IDC_ADDRESS);
        const QImage unfocused = button->grab().toImage();
        for (int tabs = 0; tabs < 10 && QApplication::focusWidget() != button; ++tabs) {
            h.Press(Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget(), button);
        const QImage focused = button->grab().toImage();
        ASSERT_EQ(focused.size(), unfocused.size());
        int strong = 0;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                strong += Contrast(focused.pixel(x, y), unfocused.pixel(x, y)) >= 3.0 ? 1 : 0;
            }
        }
        const int perimeterArea = 2 * 2 * (focused.width() + focused.height());
        EXPECT_GE(strong, perimeterArea) << focused.width() << "x" << focused.height();
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, FocusFrameTest,
                         ::testing::Values(PaletteCase{"Light", false}, PaletteCase{"Dark", true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Both windows are announced as dialogs, by their captions; the About
// box's icon is named.
TEST(QtFocusAndRolesTest, ScreenReadersHearDialogsAndANamedIcon) {
    QtDialogHarness h;
    QAccessibleInterface* main = Accessible(&h.Window());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->role(), QAccessible::Dialog);
    EXPECT_EQ(main->text(QAccessible::Name).toStdString(), "Kestrel");

    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    CQtDialogWindow* window = h.ws.Window(about.GetSafeHwnd());
    ASSERT_NE(window, nullptr);
    QAccessibleInterface* box = Accessible(window);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::Dialog);
    EXPECT_EQ(box->text(QAccessible::Name).toStdString(), "バージョン情報 Kestrel");
    QAccessibleInterface* icon = Accessible(window->Controls()[0]);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->role(), QAccessible::Graphic);
    EXPECT_EQ(icon->text(QAccessible::Name).toStdString(), "Kestrel");
    // The About box has one push button, its default.
    EXPECT_TRUE(qobject_cast<QPushButton*>(window->Control(IDOK))->isDefault());
}

}  // namespace

}  // namespace kestrel
