#pragma once

#include <QIcon>
#include <QPoint>
#include <QWidget>

#include <vector>

#include "DialogTemplate.h"
#include "DialogTypes.h"

class QButtonGroup;
class QMenu;

namespace kestrel {

class CDialogUnits;

// The on-screen window of one dialog, built from its template: real
// widgets in creation order (which is the tab order) at the template's
// positions. The window never calls the dialog: what the dialog must see is
// posted to the dialog's message target through the message loop, so a
// wait that discards input discards it here too:
// - a click on an enabled push button or radio button: WM_COMMAND BN_CLICKED;
// - Enter and Esc anywhere in the window: WM_KEYDOWN VK_RETURN / VK_ESCAPE
//   (the dialog's keyboard handling turns them into button presses);
// - a choice from the system menu, and the title bar's close button:
//   WM_SYSCOMMAND;
// - a paint while minimised: WM_PAINT, so the dialog can draw its icon.
// A push button with the focus is the default button while it has it.
// Screen readers hear the window as a dialog, a field by its label (the
// text to its left on its row), a group box by the label inside it, the
// ON/OFF buttons by the names the resources give them, each inside the
// group box that frames its pair, and the icon as the application's.
// The system menu is a popup of the window's own (a window manager's menu
// takes no items from applications), opened with Alt+Space, with Shift+F10
// or the Menu key outside a field, or with a right click on the window's
// background. Most window managers keep Alt+Space for their own window
// menu, so F1 also chooses the About item where the menu has one.
class CQtDialogWindow : public QWidget {
public:
    CQtDialogWindow(HWND dialog, const DialogTemplate& dialogTemplate, QWidget* owner);
    ~CQtDialogWindow() override;

    HWND Dialog() const { return m_hDialog; }
    const DialogTemplate& Template() const { return m_template; }

    // The widget of the control with this id, null for none (IDC_STATIC
    // included), and every control's widget in template order.
    QWidget* Control(int controlId) const;
    const std::vector<QWidget*>& Controls() const { return m_controls; }

    // Checks or unchecks one radio button; unlike a click, unchecking the
    // checked button of a group leaves the group without a checked button.
    void SetChecked(int controlId, bool checked);

    // Null when the template asks for no system menu.
    QMenu* SystemMenu() const { return m_pSystemMenu; }
    void AppendSystemMenuItem(UINT commandId, const QString& text);
    void EnableSystemMenuItem(UINT commandId, bool enable);
    void OpenSystemMenu(const QPoint& globalPosition);

    // What the dialog draws into its client area while minimised.
    void DrawMinimizedIcon(const QIcon& icon, const QPoint& position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls(const CDialogUnits& units);
    QWidget* CreateControl(const ControlTemplate& control);
    QWidget* CreateWidget(const ControlTemplate& control);
    QWidget* CreateEdit(const ControlTemplate& control);
    QWidget* CreateRadioButton(const ControlTemplate& control);
    QWidget* CreateButton(const ControlTemplate& control);
    void FrameRadioButtons();
    int FrameAround(int index) const;
    void NameForScreenReaders();
    int LabelOf(int index) const;
    int FirstLabelInside(int index) const;
    void CondenseToFit(QWidget* widget, const ControlTemplate& control);
    int TextRoom(QWidget* widget, const ControlTemplate& control) const;
    void BuildSystemMenu();
    bool HandleKey(QKeyEvent* event);
    void OpenContextMenuFromKeyboard();
    void ShowDefaultButton(const QWidget* focused);
    bool ChooseSystemMenuItem(UINT commandId);
    bool MoveWithinRadioGroup(int key);
    QAction* SystemMenuAction(UINT commandId) const;
    void MoveFocus(bool forward);
    void PostToDialog(UINT message, WPARAM wParam, LPARAM lParam) const;

    const HWND m_hDialog;
    const DialogTemplate& m_template;
    std::vector<QWidget*> m_controls;       // template order
    QButtonGroup* m_pRadioGroup = nullptr;  // the group being built
    QMenu* m_pSystemMenu = nullptr;
    QIcon m_minimizedIcon;
    QPoint m_minimizedIconPosition;
};

}  // namespace kestrel
