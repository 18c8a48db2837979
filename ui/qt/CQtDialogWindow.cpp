#include "CQtDialogWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "AccessibleNames.h"
#include "CDialogUnits.h"
#include "CMessageLoop.h"
#include "CQtDialogAccessible.h"
#include "CQtGroupAccessible.h"
#include "CQtPasswordAccessible.h"
#include "CQtPushButton.h"
#include "CQtRadioAccessible.h"
#include "CQtRadioButton.h"
#include "CQtWindowSystem.h"
#include "ResourceIds.h"

namespace kestrel {

namespace {

// The one fixed item of every system menu.
constexpr const char* kCloseItem = "閉じる";

// Room a push button's frame takes on each side of its label.
constexpr int kButtonFramePixels = 4;

// Text is never condensed below half its width; past that it is clipped.
constexpr int kMinimumStretch = 50;

// What a screen reader says for the application icon.
constexpr const char* kApplicationIconName = "Kestrel";

bool IsPushButtonKind(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton;
}

bool IsButtonKind(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton ||
           kind == ControlKind::AutoRadioButton;
}

QAccessibleInterface* AccessibleDialogFactory(const QString&, QObject* object) {
    if (auto* window = dynamic_cast<CQtDialogWindow*>(object)) {
        return new CQtDialogAccessible(window);
    }
    return nullptr;
}

// Whether control `inner` lies wholly within control `outer`.
bool Encloses(const ControlTemplate& outer, const ControlTemplate& inner) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

Qt::WindowFlags WindowFlagsFor(const DialogTemplate& dialogTemplate, bool owned) {
    Qt::WindowFlags flags = owned ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
    if (dialogTemplate.styles & DLG_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if (dialogTemplate.styles & DLG_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    return flags;
}

}  // namespace

CQtDialogWindow::CQtDialogWindow(HWND dialog, const DialogTemplate& dialogTemplate, QWidget* owner)
    : QWidget(owner, WindowFlagsFor(dialogTemplate, owner != nullptr)),
      m_hDialog(dialog),
      m_template(dialogTemplate) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(AccessibleDialogFactory);
        return true;
    }();
    (void)factoryInstalled;
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    setFont(CQtWindowSystem::DialogFont(dialogTemplate));
    const CDialogUnits units(font());
    setFixedSize(units.ToPixelsX(dialogTemplate.width), units.ToPixelsY(dialogTemplate.height));
    // A click on the window's background or on a label leaves the focus
    // where it is; keys reach the window itself while no control has the
    // focus (all of them disabled during an execution).
    setFocusPolicy(Qt::NoFocus);
    BuildControls(units);
    FrameRadioButtons();
    NameForScreenReaders();
    BuildSystemMenu();
}

CQtDialogWindow::~CQtDialogWindow() = default;

QWidget* CQtDialogWindow::Control(int controlId) const {
    if (controlId == IDC_STATIC) {
        return nullptr;
    }
    for (int i = 0; i < m_template.controlCount; ++i) {
        if (m_template.controls[i].id == controlId) {
            return m_controls[static_cast<std::size_t>(i)];
        }
    }
    return nullptr;
}

void CQtDialogWindow::SetChecked(int controlId, bool checked) {
    auto* button = qobject_cast<QRadioButton*>(Control(controlId));
    if (button == nullptr) {
        return;
    }
    // An exclusive group refuses to uncheck its checked button.
    QButtonGroup* group = button->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive && !checked) {
        group->setExclusive(false);
    }
    button->setChecked(checked);
    if (exclusive && !checked) {
        group->setExclusive(true);
    }
}

void CQtDialogWindow::AppendSystemMenuItem(UINT commandId, const QString& text) {
    if (m_pSystemMenu == nullptr) {
        return;
    }
    if (commandId == 0) {
        m_pSystemMenu->addSeparator();
        return;
    }
    QAction* action = m_pSystemMenu->addAction(text);
    action->setData(commandId);
    connect(action, &QAction::triggered, this,
            [this, commandId] { PostToDialog(WM_SYSCOMMAND, commandId, 0); });
}

void CQtDialogWindow::EnableSystemMenuItem(UINT commandId, bool enable) {
    if (QAction* action = SystemMenuAction(commandId)) {
        action->setEnabled(enable);
    }
}

void CQtDialogWindow::OpenSystemMenu(const QPoint& globalPosition) {
    if (m_pSystemMenu != nullptr) {
        m_pSystemMenu->popup(globalPosition);
    }
}

void CQtDialogWindow::DrawMinimizedIcon(const QIcon& icon, const QPoint& position) {
    m_minimizedIcon = icon;
    m_minimizedIconPosition = position;
    update();
}

bool CQtDialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    if (event->type() == QEvent::FocusIn) {
        ShowDefaultButton(qobject_cast<QWidget*>(watched));
    }
    return QWidget::eventFilter(watched, event);
}

void CQtDialogWindow::keyPressEvent(QKeyEvent* event) {
    if (!HandleKey(event)) {
        QWidget::keyPressEvent(event);
    }
}

// The close button asks the dialog, which may refuse (during an execution);
// the window goes away only when the dialog destroys it.
void CQtDialogWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (m_template.styles & DLG_SYSMENU) {
        PostToDialog(WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

// Controls without a menu of their own pass the event up, so a right click
// anywhere but in a field opens the system menu.
void CQtDialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    OpenSystemMenu(event->globalPos());
    event->accept();
}

void CQtDialogWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized()) {
            PostToDialog(WM_PAINT, 0, 0);
        } else {
            m_minimizedIcon = QIcon();
        }
    }
    QWidget::changeEvent(event);
}

void CQtDialogWindow::paintEvent(QPaintEvent* event) {
    if (!isMinimized() || m_minimizedIcon.isNull()) {
        QWidget::paintEvent(event);
        return;
    }
    const PixelSize size = CQtWindowSystem::StandardIconSize();
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    m_minimizedIcon.paint(&painter, QRect(m_minimizedIconPosition, QSize(size.width, size.height)));
}

void CQtDialogWindow::BuildControls(const CDialogUnits& units) {
    QWidget* previousFocusable = nullptr;
    for (int i = 0; i < m_template.controlCount; ++i) {
        const ControlTemplate& control = m_template.controls[i];
        QWidget* widget = CreateControl(control);
        const QRect area = units.ToPixels(control.x, control.y, control.width, control.height);
        if (control.kind == ControlKind::StaticIcon) {
            // An icon control takes the icon's own size.
            const PixelSize size = CQtWindowSystem::StandardIconSize();
            widget->setGeometry(QRect(area.topLeft(), QSize(size.width, size.height)));
        } else {
            widget->setGeometry(area);
        }
        CondenseToFit(widget, control);
        widget->installEventFilter(this);
        m_controls.push_back(widget);
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousFocusable != nullptr) {
                setTabOrder(previousFocusable, widget);
            }
            previousFocusable = widget;
        }
    }
}

QWidget* CQtDialogWindow::CreateControl(const ControlTemplate& control) {
    QWidget* widget = CreateWidget(control);
    if (control.kind != ControlKind::AutoRadioButton) {
        m_pRadioGroup = nullptr;
    }
    const bool focusable = control.kind == ControlKind::Edit || IsButtonKind(control.kind);
    if (!focusable) {
        widget->setFocusPolicy(Qt::NoFocus);
    } else if ((control.styles & CTL_TABSTOP) == 0) {
        widget->setFocusPolicy(Qt::ClickFocus);
    } else {
        widget->setFocusPolicy(Qt::StrongFocus);
    }
    return widget;
}

QWidget* CQtDialogWindow::CreateWidget(const ControlTemplate& control) {
    const QString text = QString::fromUtf8(control.text ? control.text : "");
    switch (control.kind) {
        case ControlKind::Edit:
            return CreateEdit(control);
        case ControlKind::AutoRadioButton:
            return CreateRadioButton(control);
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
            return CreateButton(control);
        case ControlKind::StaticText: {
            // Shown as it is: the templates' labels hold no accelerators.
            auto* label = new QLabel(text, this);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case ControlKind::GroupBox: {
            // Created after the controls it frames, so it lies on top of
            // them; like a dialog's group box it only draws the frame and
            // lets every click through to what is below.
            auto* group = new QGroupBox(text, this);
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            CQtGroupAccessible::Attach(group);
            return group;
        }
        case ControlKind::StaticIcon: {
            auto* label = new QLabel(this);
            const PixelSize size = CQtWindowSystem::StandardIconSize();
            label->setPixmap(
                CQtWindowSystem::IconFor(control.iconId).pixmap(QSize(size.width, size.height)));
            return label;
        }
    }
    return new QWidget(this);
}

QWidget* CQtDialogWindow::CreateEdit(const ControlTemplate& control) {
    auto* edit = new QLineEdit(this);
    if (control.styles & CTL_PASSWORD) {
        edit->setEchoMode(QLineEdit::Password);
        CQtPasswordAccessible::Attach(edit);
    }
    edit->setFrame((control.styles & CTL_BORDER) != 0);
    return edit;
}

// A radio button joins the group of the radio button before it unless it
// starts a group; the group checks one button and unchecks the rest.
QWidget* CQtDialogWindow::CreateRadioButton(const ControlTemplate& control) {
    auto* button = new CQtRadioButton(QString::fromUtf8(control.text), this);
    CQtRadioAccessible::Attach(button);
    if (m_pRadioGroup == nullptr || (control.styles & CTL_GROUP) != 0) {
        m_pRadioGroup = new QButtonGroup(this);
        m_pRadioGroup->setExclusive(true);
    }
    m_pRadioGroup->addButton(button);
    const int id = control.id;
    connect(button, &QRadioButton::clicked, this, [this, id] {
        PostToDialog(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), 0);
    });
    return button;
}

QWidget* CQtDialogWindow::CreateButton(const ControlTemplate& control) {
    auto* button = new CQtPushButton(QString::fromUtf8(control.text), this);
    // The default button's frame shows which button Enter presses; the
    // press itself is the dialog's own keyboard handling.
    button->setAutoDefault(false);
    button->setDefault(control.kind == ControlKind::DefPushButton);
    const int id = control.id;
    connect(button, &QPushButton::clicked, this, [this, id] {
        PostToDialog(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), 0);
    });
    return button;
}

// Each radio button lying within a group box is framed by it, and screen
// readers hear it as one of the box's members.
void CQtDialogWindow::FrameRadioButtons() {
    for (int i = 0; i < m_template.controlCount; ++i) {
        auto* button = dynamic_cast<CQtRadioButton*>(m_controls[static_cast<std::size_t>(i)]);
        const int frame = FrameAround(i);
        if (button != nullptr && frame >= 0) {
            button->SetFrame(qobject_cast<QGroupBox*>(m_controls[static_cast<std::size_t>(frame)]));
        }
    }
}

// The index of the first group box enclosing control `index`, -1 for none.
int CQtDialogWindow::FrameAround(int index) const {
    for (int i = 0; i < m_template.controlCount; ++i) {
        if (m_template.controls[i].kind == ControlKind::GroupBox &&
            Encloses(m_template.controls[i], m_template.controls[index])) {
            return i;
        }
    }
    return -1;
}

void CQtDialogWindow::NameForScreenReaders() {
    for (int i = 0; i < m_template.controlCount; ++i) {
        const ControlTemplate& control = m_template.controls[i];
        QWidget* widget = m_controls[static_cast<std::size_t>(i)];
        if (const char* name = FindAccessibleName(m_template.id, control.id)) {
            widget->setAccessibleName(QString::fromUtf8(name));
            continue;
        }
        if (control.kind == ControlKind::StaticIcon && control.iconId == IDR_MAINFRAME) {
            widget->setAccessibleName(QString::fromUtf8(kApplicationIconName));
            continue;
        }
        int label = -1;
        if (control.kind == ControlKind::Edit) {
            label = LabelOf(i);
        } else if (control.kind == ControlKind::GroupBox &&
                   (control.text == nullptr || *control.text == '\0')) {
            label = FirstLabelInside(i);
        }
        if (label >= 0) {
            auto* labelWidget = qobject_cast<QLabel*>(m_controls[static_cast<std::size_t>(label)]);
            widget->setAccessibleName(labelWidget->text());
            if (control.kind == ControlKind::Edit) {
                labelWidget->setBuddy(widget);
            }
        }
    }
}

// The index of the static text nearest to the left of control `index` on
// its row, -1 for none.
int CQtDialogWindow::LabelOf(int index) const {
    const ControlTemplate& control = m_template.controls[index];
    int best = -1;
    for (int i = 0; i < m_template.controlCount; ++i) {
        const ControlTemplate& label = m_template.controls[i];
        const bool sameRow =
            label.y < control.y + control.height && control.y < label.y + label.height;
        if (label.kind == ControlKind::StaticText && sameRow &&
            label.x + label.width <= control.x &&
            (best < 0 || label.x > m_template.controls[best].x)) {
            best = i;
        }
    }
    return best;
}

// The index of the first static text lying within group box `index`, -1
// for none.
int CQtDialogWindow::FirstLabelInside(int index) const {
    const ControlTemplate& group = m_template.controls[index];
    for (int i = 0; i < m_template.controlCount; ++i) {
        const ControlTemplate& label = m_template.controls[i];
        if (label.kind == ControlKind::StaticText && Encloses(group, label)) {
            return i;
        }
    }
    return -1;
}

// The templates were laid out for a narrower font than the one available
// here; a text that does not fit its control is drawn condensed instead of
// clipped, and the control keeps the template's position and size.
void CQtDialogWindow::CondenseToFit(QWidget* widget, const ControlTemplate& control) {
    if (control.text == nullptr || *control.text == '\0') {
        return;
    }
    const int needed = widget->fontMetrics().horizontalAdvance(QString::fromUtf8(control.text));
    const int room = TextRoom(widget, control);
    if (needed <= room || room <= 0) {
        return;
    }
    QFont condensed = widget->font();
    condensed.setStretch(std::max(kMinimumStretch, room * 100 / needed));
    widget->setFont(condensed);
}

int CQtDialogWindow::TextRoom(QWidget* widget, const ControlTemplate& control) const {
    switch (control.kind) {
        case ControlKind::StaticText:
            return widget->width();
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
            return widget->width() - 2 * kButtonFramePixels;
        case ControlKind::AutoRadioButton:
            return widget->width() -
                   widget->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr,
                                                widget) -
                   widget->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr,
                                                widget);
        default:
            return 0;
    }
}

void CQtDialogWindow::BuildSystemMenu() {
    if ((m_template.styles & DLG_SYSMENU) == 0) {
        return;
    }
    m_pSystemMenu = new QMenu(this);
    QAction* close = m_pSystemMenu->addAction(QString::fromUtf8(kCloseItem));
    connect(close, &QAction::triggered, this, [this] { PostToDialog(WM_SYSCOMMAND, SC_CLOSE, 0); });
}

bool CQtDialogWindow::HandleKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~Qt::KeypadModifier & ~Qt::GroupSwitchModifier;
    const int key = event->key();
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        MoveFocus(false);
        return true;
    }
    if (key == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        MoveFocus(true);
        return true;
    }
    if (key == Qt::Key_Space && modifiers == Qt::AltModifier) {
        OpenSystemMenu(mapToGlobal(QPoint(0, 0)));
        return true;
    }
    if (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        OpenContextMenuFromKeyboard();
        return true;
    }
    // Alt with a character is a mnemonic on the templates' platform; the
    // dialogs have none, so it does nothing rather than type the character.
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
        !event->text().isEmpty() && event->text().at(0).isPrint()) {
        return true;
    }
    if (modifiers != Qt::NoModifier) {
        return false;
    }
    if (MoveWithinRadioGroup(key)) {
        return true;
    }
    if (key == Qt::Key_F1) {
        return ChooseSystemMenuItem(IDM_ABOUTBOX);
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        PostToDialog(WM_KEYDOWN, VK_RETURN, 0);
        return true;
    }
    if (key == Qt::Key_Escape) {
        PostToDialog(WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
    }
    return false;
}

// In a group of radio buttons all four arrows move the focus to the
// previous or next button of the group, wrapping around, and choose it, as
// on the templates' platform (Qt's own handling leaves Up and Down out and
// stops at the ends).
bool CQtDialogWindow::MoveWithinRadioGroup(int key) {
    const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
    const bool ahead = key == Qt::Key_Down || key == Qt::Key_Right;
    auto* current = qobject_cast<QRadioButton*>(focusWidget());
    if ((!back && !ahead) || current == nullptr || current->group() == nullptr) {
        return false;
    }
    const QList<QAbstractButton*> group = current->group()->buttons();
    const qsizetype count = group.size();
    const qsizetype at = group.indexOf(current);
    for (qsizetype step = 1; step < count; ++step) {
        QAbstractButton* next = group.at((at + (back ? count - step : step)) % count);
        if (next->isEnabled()) {
            next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            next->click();
            break;
        }
    }
    return true;
}

// Shift+F10 does what the Menu key does: a context menu for the control
// with the focus, which a control without a menu of its own passes on to
// the window, whose menu is the system menu.
void CQtDialogWindow::OpenContextMenuFromKeyboard() {
    QWidget* target = focusWidget() != nullptr ? focusWidget() : this;
    const QPoint centre = target->rect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, centre, target->mapToGlobal(centre));
    QApplication::sendEvent(target, &menuEvent);
}

// A push button with the focus is the default button while it has it (Enter
// presses it); with the focus on any other control the template's default
// button is. Screen readers are told of each change.
void CQtDialogWindow::ShowDefaultButton(const QWidget* focused) {
    const auto* focusedButton = qobject_cast<const QPushButton*>(focused);
    for (int i = 0; i < m_template.controlCount; ++i) {
        auto* button = qobject_cast<QPushButton*>(m_controls[static_cast<std::size_t>(i)]);
        if (button == nullptr || !IsPushButtonKind(m_template.controls[i].kind)) {
            continue;
        }
        const bool isDefault = focusedButton != nullptr
                                   ? button == focusedButton
                                   : m_template.controls[i].kind == ControlKind::DefPushButton;
        if (button->isDefault() == isDefault) {
            continue;
        }
        button->setDefault(isDefault);
        QAccessible::State changed;
        changed.defaultButton = true;
        QAccessibleStateChangeEvent change(button, changed);
        QAccessible::updateAccessibility(&change);
    }
}

QAction* CQtDialogWindow::SystemMenuAction(UINT commandId) const {
    if (m_pSystemMenu == nullptr) {
        return nullptr;
    }
    for (QAction* action : m_pSystemMenu->actions()) {
        if (!action->isSeparator() && action->data().toUInt() == commandId) {
            return action;
        }
    }
    return nullptr;
}

// As if the item with this command had been chosen from the system menu;
// false when the menu has no such item. A greyed item takes its shortcut
// and does nothing.
bool CQtDialogWindow::ChooseSystemMenuItem(UINT commandId) {
    const QAction* action = SystemMenuAction(commandId);
    if (action == nullptr) {
        return false;
    }
    if (action->isEnabled()) {
        PostToDialog(WM_SYSCOMMAND, commandId, 0);
    }
    return true;
}

// Tab visits every enabled control with a tab stop in creation order,
// each radio button of a group included (Qt's own chain would enter a
// group only once).
void CQtDialogWindow::MoveFocus(bool forward) {
    const int count = static_cast<int>(m_controls.size());
    if (count == 0) {
        return;
    }
    int current = -1;
    for (int i = 0; i < count; ++i) {
        if (m_controls[static_cast<std::size_t>(i)] == focusWidget()) {
            current = i;
        }
    }
    if (current < 0) {
        current = forward ? count - 1 : 0;
    }
    for (int step = 1; step <= count; ++step) {
        const int index = ((forward ? current + step : current - step) % count + count) % count;
        QWidget* candidate = m_controls[static_cast<std::size_t>(index)];
        if ((m_template.controls[index].styles & CTL_TABSTOP) != 0 && candidate->isEnabled() &&
            candidate->isVisibleTo(this)) {
            candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void CQtDialogWindow::PostToDialog(UINT message, WPARAM wParam, LPARAM lParam) const {
    PostMessage(m_hDialog, message, wParam, lParam);
}

}  // namespace kestrel
