#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "CMainDlg.h"
#include "CQtDialogWindow.h"
#include "CQtWindowSystem.h"
#include "CWinApp.h"

namespace kestrel {

// What a message box showed, taken while it was on screen.
struct ShownMessageBox {
    std::string text;
    std::string caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
    // Owned by the main window, directly or through the boxes below it.
    bool ownedByMainWindow = false;
    const QWidget* owner = nullptr;
    QPointer<QMessageBox> widget;  // null once the box is gone
};

// The main dialog on the Qt window system, created, shown and active, with
// the program's message loop waiting inside Qt. Every message box is
// recorded and then answered by a click on its OK button from a Qt timer, so
// the box is answered while its own loop runs, as a user would; a test that
// answers the boxes itself turns that off.
class QtDialogHarness {
public:
    QtDialogHarness();
    ~QtDialogHarness();

    HWND Hwnd() const { return dialog.GetSafeHwnd(); }
    CQtDialogWindow& Window() const { return *ws.Window(Hwnd()); }
    QLineEdit* Edit(int controlId) const;
    QAbstractButton* Button(int controlId) const;

    // Input as the window system delivers it: a click goes to the QWindow
    // at a point and reaches whichever widget lies there; keys go to the
    // window that has the keyboard focus and within it to its focus widget.
    // Click: the centre of the control.
    void Click(int controlId, Qt::MouseButton button = Qt::LeftButton) const;
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
    void Type(const std::string& text) const;
    // Moves the focus to a control without a click (to arrange a case).
    void Focus(int controlId) const;
    // Clicks each field and types into it.
    void Fill(const std::string& address, const std::string& login, const std::string& admin);
    // Runs the program's loop until `done` or the limit; false at the limit.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Runs the loop until nothing is queued.
    void PumpPending();
    bool ExecutionFinished() const;

    // The nine controls an execution locks, all in the given state.
    bool ControlsEnabled(bool enabled) const;

    // Runs while a box is on screen, just before it is answered.
    std::function<void(QMessageBox& box)> onMessageBox;
    bool answerMessageBoxes = true;
    std::vector<ShownMessageBox> messageBoxes;

    CQtWindowSystem ws;
    CWinApp app{ws};
    CMainDlg dialog;
};

// A click on the centre of `widget` (or at `position` in it), delivered to
// its top-level window at that point.
void ClickThroughWindow(QWidget* widget, Qt::MouseButton button = Qt::LeftButton);
void ClickThroughWindow(QWidget* widget, const QPoint& position,
                        Qt::MouseButton button = Qt::LeftButton);
// A key press sent to the window that has the keyboard focus, false when
// no window of the program has it.
bool PressInFocusWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Where the tests put their screenshots.
std::string ScreenshotPath(const std::string& name);

}  // namespace kestrel
