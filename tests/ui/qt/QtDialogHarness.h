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
// recorded and then answered with its OK button from a Qt timer, so the box
// is answered while its own loop runs, as a user would; a test that answers
// the boxes itself turns that off.
class QtDialogHarness {
public:
    QtDialogHarness();
    ~QtDialogHarness();

    HWND Hwnd() const { return dialog.GetSafeHwnd(); }
    CQtDialogWindow& Window() const { return *ws.Window(Hwnd()); }
    QLineEdit* Edit(int controlId) const;
    QAbstractButton* Button(int controlId) const;

    // Types the three fields with key presses.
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

// Where the tests put their screenshots.
std::string ScreenshotPath(const std::string& name);
