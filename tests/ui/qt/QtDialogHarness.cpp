/*
 * Drives the real main dialog through simulated input and the program's own message loop. The
 * constructor hooks the message box observer, creates and shows the dialog, and waits for it to
 * become active, because typed keys go to whichever window has the focus. Input helpers turn
 * control ids into events on a top-level window; their effects may still sit in the queue until
 * one of the pump methods runs. The observer fills the list of recorded boxes, which tests read
 * afterwards.
 */
#include "QtDialogHarness.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "CMessageLoop.h"
#include "CMessageTarget.h"
#include "ResourceIds.h"

namespace kestrel {

namespace {

// Keeps the loop waking up while a test waits, so a wait never blocks for
// good when nothing else is due.
class Ticker : public CMessageTarget {
public:
    // Wakes an idle loop about every 10 ms, which is how often PumpUntil can then test its
    // condition and deadline.
    Ticker() { SetTimer(GetSafeHwnd(), 1, 10); }
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
};

constexpr int kLockedControls[] = {IDC_ADDRESS, IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD,
                                   IDC_EXECUTE, IDC_HTTPD_ON,       IDC_HTTPD_OFF,
                                   IDC_UPNP_ON, IDC_UPNP_OFF,       IDCANCEL};

}  // namespace

QtDialogHarness::QtDialogHarness() {
    ws.SetMessageBoxObserver([this](QMessageBox& box) {
        const QWidget* owner = box.parentWidget();
        // Climbs past boxes stacked on boxes: for a second box over a first over the main window,
        // it skips the first and compares the main window.
        while (qobject_cast<const QMessageBox*>(owner) != nullptr) {
            owner = owner->parentWidget();
        }
        messageBoxes.push_back({box.text().toStdString(), box.windowTitle().toStdString(),
                                box.icon(), box.standardButtons(),
                                static_cast<int>(box.buttons().size()), owner == ws.Window(Hwnd()),
                                box.parentWidget(), &box});
        // Deferred so that the click lands once the box runs its own loop. With the box as context
        // object, Qt drops the call if the box is destroyed first.
        QTimer::singleShot(0, &box, [this, shown = &box] {
            if (onMessageBox) {
                onMessageBox(*shown);
            }
            if (answerMessageBoxes) {
                ClickThroughWindow(shown->button(QMessageBox::Ok));
            }
        });
    });
    app.m_pMainWnd = &dialog;
    dialog.Create();
    ws.ShowDialogWindow(Hwnd(), false);
    (void)QTest::qWaitForWindowActive(&Window());
}

QtDialogHarness::~QtDialogHarness() {
    // The dialog is declared after the application object and so destroyed before it; clearing the
    // pointer keeps it from dangling in between.
    app.m_pMainWnd = nullptr;
}

QLineEdit* QtDialogHarness::Edit(int controlId) const {
    return qobject_cast<QLineEdit*>(Window().Control(controlId));
}

QAbstractButton* QtDialogHarness::Button(int controlId) const {
    return qobject_cast<QAbstractButton*>(Window().Control(controlId));
}

void QtDialogHarness::Click(int controlId, Qt::MouseButton button) const {
    ClickThroughWindow(Window().Control(controlId), button);
}

void QtDialogHarness::Press(Qt::Key key, Qt::KeyboardModifiers modifiers) const {
    PressInFocusWindow(key, modifiers);
}

void QtDialogHarness::Type(const std::string& text) const {
    QWindow* window = QGuiApplication::focusWindow();
    if (window == nullptr) {
        return;
    }
    // Sends one press and release per UTF-16 unit, carrying the character as text with no real key
    // code. Without a focus window nothing is typed.
    for (const QChar c : QString::fromStdString(text)) {
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void QtDialogHarness::Focus(int controlId) const {
    Window().Control(controlId)->setFocus(Qt::OtherFocusReason);
}

void QtDialogHarness::Fill(const std::string& address, const std::string& login,
                           const std::string& admin) {
    Click(IDC_ADDRESS);
    Type(address);
    Click(IDC_LOGIN_PASSWORD);
    Type(login);
    Click(IDC_ADMIN_PASSWORD);
    Type(admin);
}

// The condition is tested before the deadline, so one already true succeeds without pumping. The
// limit is checked only between messages, so a long handler can overrun it.
bool QtDialogHarness::PumpUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit) {
    Ticker ticker;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    CMessageLoop& loop = CMessageLoop::Current();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        loop.PumpMessage();
    }
    return true;
}

void QtDialogHarness::PumpPending() {
    CMessageLoop& loop = CMessageLoop::Current();
    MSG msg;
    // Peeking leaves the message queued for PumpMessage and avoids calling it on an empty queue,
    // where it could block. Messages posted by handlers are pumped too.
    while (loop.PeekMessage(&msg, false)) {
        loop.PumpMessage();
    }
}

bool QtDialogHarness::ExecutionFinished() const {
    return dialog.Outcome().finished && dialog.Step() == STEP_IDLE;
}

// Not a plain opposite: with mixed states, both true and false return false.
bool QtDialogHarness::ControlsEnabled(bool enabled) const {
    for (int id : kLockedControls) {
        if (Window().Control(id)->isEnabled() != enabled) {
            return false;
        }
    }
    return true;
}

void ClickThroughWindow(QWidget* widget, Qt::MouseButton button) {
    ClickThroughWindow(widget, widget->rect().center(), button);
}

void ClickThroughWindow(QWidget* widget, const QPoint& position, Qt::MouseButton button) {
    QWidget* topLevel = widget->window();
    // Maps the point to window coordinates: the centre (72, 11) of a 145 x 23 direct child at
    // (123, 18) becomes (195, 29).
    QTest::mouseClick(topLevel->windowHandle(), button, {}, widget->mapTo(topLevel, position));
}

bool PressInFocusWindow(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWindow* window = QGuiApplication::focusWindow();
    if (window == nullptr) {
        return false;
    }
    QTest::keyClick(window, key, modifiers);
    return true;
}

std::string ScreenshotPath(const std::string& name) {
    QDir().mkpath(QStringLiteral(KESTREL_SCREENSHOT_DIR));
    return std::string(KESTREL_SCREENSHOT_DIR) + "/" + name;
}

}  // namespace kestrel
