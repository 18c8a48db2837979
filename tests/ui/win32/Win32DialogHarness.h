#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "CMainDlg.h"
#include "CWin32WindowSystem.h"
#include "CWinApp.h"

namespace kestrel {

// What a message box showed, read from its native window while it was up.
struct ShownBox {
    std::string text;
    std::string caption;
    bool ownedByMainWindow = false;
    bool hasIcon = false;
    int buttonCount = 0;
    std::string buttonText;
};

// The main dialog on the Win32 window system, created, shown and active,
// with the program's loop waiting on the native queue. Every message box is
// read while it waits and then answered with its OK button, as a user would.
class Win32DialogHarness {
public:
    Win32DialogHarness();
    ~Win32DialogHarness();

    HWND Hwnd() const { return dialog.GetSafeHwnd(); }
    void* Native() const { return ws.NativeWindow(Hwnd()); }
    void* Control(int controlId) const;

    // Input through the native queue, as the keyboard and mouse give it.
    void Type(int controlId, const std::string& utf8);
    void PressKey(int controlId, unsigned virtualKey);
    void Click(int controlId);
    void Fill(const std::string& address, const std::string& login, const std::string& admin);

    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
    void PumpPending();
    bool ExecutionFinished() const;
    bool ControlsEnabled(bool enabled) const;

    // Runs while a box waits, just before it is answered; answering it
    // itself (return true) leaves it to the hook.
    std::function<bool(void* box)> onMessageBox;
    std::vector<ShownBox> boxes;

    CWin32WindowSystem ws;
    CWinApp app{ws};
    CMainDlg dialog;
};

// Reads a message box's native window.
ShownBox ReadBox(void* box, void* mainWindow);
// Answers a box with its OK button.
void AnswerBox(void* box);
// Writes a window's picture as a BMP file; false when it failed or the
// picture is one colour only (nothing was drawn).
bool WriteScreenshot(void* window, const std::string& path);
std::string ScreenshotPath(const std::string& name);

}  // namespace kestrel
