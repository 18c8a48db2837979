#pragma once

#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QTranslator>

#include <functional>
#include <map>
#include <vector>

#include "CQtWaiter.h"
#include "IWindowSystem.h"

class QMessageBox;
class QWidget;

namespace kestrel {

class CQtDialogWindow;

// The window system on a screen, built on Qt Widgets. Needs a QApplication;
// while it exists, the calling thread's message loop waits inside Qt's event
// dispatcher (CQtWaiter), so the windows paint and take input during every
// wait of the program, and no Qt event loop of its own is ever run: modal
// dialogs and message boxes are modal through the program's message loop.
//
// The template font "MS UI Gothic" is mapped to IPAPGothic, which has the
// Japanese glyphs and, like it, proportional kana.
class CQtWindowSystem : public IWindowSystem {
public:
    // Told of every message box right after it is shown, and of every
    // dialog window when it is shown; for tests and measurements.
    using MessageBoxObserver = std::function<void(QMessageBox& box)>;
    using DialogObserver = std::function<void(CQtDialogWindow& window, bool modal)>;

    CQtWindowSystem();
    ~CQtWindowSystem() override;
    CQtWindowSystem(const CQtWindowSystem&) = delete;
    CQtWindowSystem& operator=(const CQtWindowSystem&) = delete;

    void SetMessageBoxObserver(MessageBoxObserver observer) {
        m_messageBoxObserver = std::move(observer);
    }
    void SetDialogObserver(DialogObserver observer) { m_dialogObserver = std::move(observer); }

    // The window of a dialog, null when it has none.
    CQtDialogWindow* Window(HWND dialog) const;

    // Shared with the windows.
    static QFont DialogFont(const DialogTemplate& dialogTemplate);
    static QIcon IconFor(HICON icon);
    static QIcon ApplicationIcon();
    static PixelSize StandardIconSize() { return {kIconPixels, kIconPixels}; }

    // IWindowSystem
    bool CreateDialogWindow(HWND dialog, const DialogTemplate& dialogTemplate, HWND owner) override;
    void DestroyDialogWindow(HWND dialog) override;
    void ShowDialogWindow(HWND dialog, bool modal) override;
    std::string ControlText(HWND dialog, int controlId) const override;
    void SetControlText(HWND dialog, int controlId, const std::string& text) override;
    bool IsControlEnabled(HWND dialog, int controlId) const override;
    void EnableControl(HWND dialog, int controlId, bool enable) override;
    bool IsControlChecked(HWND dialog, int controlId) const override;
    void CheckControl(HWND dialog, int controlId, bool checked) override;
    int FocusedControl(HWND dialog) const override;
    void SetFocusedControl(HWND dialog, int controlId) override;
    bool HasSystemMenu(HWND dialog) const override;
    void AppendSystemMenuItem(HWND dialog, UINT commandId, const std::string& text) override;
    void EnableSystemMenuItem(HWND dialog, UINT commandId, bool enable) override;
    void ShowMessageBox(HWND owner, const std::string& text, const std::string& caption) override;
    void ShowWaitCursor(bool on) override;
    void SetWindowIcon(HWND dialog, HICON icon, bool large) override;
    bool IsMinimized(HWND dialog) const override;
    PixelSize ClientSize(HWND dialog) const override;
    PixelSize IconSize() const override { return StandardIconSize(); }
    void DrawIcon(HWND dialog, HICON icon, int x, int y) override;

private:
    void LoadQtTranslation();
    static void NameMessageBoxIcon(QMessageBox& box);
    static constexpr int kIconPixels = 32;

    QWidget* Control(HWND dialog, int controlId) const;
    void PlaceOnScreen(CQtDialogWindow& window) const;
    void ApplyCursor();
    QMessageBox* TopMessageBox() const;
    static void ReturnActivation(QWidget* owner);
    static void RunLoopUntil(const bool& done);

    std::map<HWND, QPointer<CQtDialogWindow>> m_windows;
    QTranslator m_qtTranslation;  // the texts Qt draws itself, in Japanese
    CQtWaiter m_waiter;
    bool m_bWaitCursorWanted = false;
    bool m_bWaitCursorShown = false;
    std::vector<QPointer<QMessageBox>> m_openBoxes;  // bottom first
    MessageBoxObserver m_messageBoxObserver;
    DialogObserver m_dialogObserver;
};

}  // namespace kestrel
