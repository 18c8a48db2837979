#include "CQtWindowSystem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "CMessageLoop.h"
#include "CQtDialogWindow.h"
#include "ResourceIds.h"

namespace kestrel {

namespace {

// What a screen reader says for a message box's warning icon.
constexpr const char* kWarningIconName = "警告";

// The font the templates name, and the one installed on Linux that comes
// closest: like "MS UI Gothic", IPAPGothic draws kana proportionally, so the
// labels fit the places the templates give them (IPAGothic's full-width
// kana are a third wider).
constexpr const char* kTemplateFont = "MS UI Gothic";
constexpr const char* kSubstituteFont = "IPAPGothic";

// The sizes the application icon comes in.
constexpr int kIconSizes[] = {16, 24, 32, 64, 128, 256};

// The window system speaks UTF-8; the box shows the tool's line breaks
// ("\r\n") as plain line breaks.
QString MessageBoxText(const std::string& text) {
    QString result = QString::fromUtf8(text);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

QString ControlTextOf(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        return group->title();
    }
    return QString();
}

void SetControlTextOf(QWidget* widget, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    }
}

}  // namespace

CQtWindowSystem::CQtWindowSystem() {
    QFont::insertSubstitution(QString::fromUtf8(kTemplateFont), QString::fromUtf8(kSubstituteFont));
    CMessageLoop::Current().SetWaiter(&m_waiter);
    LoadQtTranslation();
}

// The window is Japanese whatever the user's locale, and so are the texts
// Qt draws itself: a field's context menu (元に戻す, 切り取り, ...), the
// standard buttons. Debian's qt6-translations-l10n holds them.
void CQtWindowSystem::LoadQtTranslation() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (m_qtTranslation.load(QStringLiteral("qtbase_ja"), folder)) {
        QCoreApplication::installTranslator(&m_qtTranslation);
    }
}

CQtWindowSystem::~CQtWindowSystem() {
    CMessageLoop::Current().SetWaiter(nullptr);
    m_bWaitCursorWanted = false;
    ApplyCursor();
    for (auto& [dialog, window] : m_windows) {
        delete window.data();
    }
    m_windows.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CQtDialogWindow* CQtWindowSystem::Window(HWND dialog) const {
    auto it = m_windows.find(dialog);
    return it == m_windows.end() ? nullptr : it->second.data();
}

QFont CQtWindowSystem::DialogFont(const DialogTemplate& dialogTemplate) {
    if ((dialogTemplate.styles & DLG_SETFONT) == 0 || dialogTemplate.fontName == nullptr) {
        return QApplication::font();
    }
    return QFont(QString::fromUtf8(dialogTemplate.fontName), dialogTemplate.fontPoints);
}

QIcon CQtWindowSystem::IconFor(HICON icon) {
    return icon == IDR_MAINFRAME ? ApplicationIcon() : QIcon();
}

QIcon CQtWindowSystem::ApplicationIcon() {
    QIcon icon;
    for (int size : kIconSizes) {
        icon.addFile(QStringLiteral(":/icons/kestrel-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

bool CQtWindowSystem::CreateDialogWindow(HWND dialog, const DialogTemplate& dialogTemplate,
                                         HWND owner) {
    if (dialog == 0 || Window(dialog) != nullptr) {
        return false;
    }
    m_windows[dialog] = new CQtDialogWindow(dialog, dialogTemplate, Window(owner));
    return true;
}

// Released with deleteLater: the waiter deletes it on its next turn, after
// any Qt event for it that is still being delivered.
void CQtWindowSystem::DestroyDialogWindow(HWND dialog) {
    auto it = m_windows.find(dialog);
    if (it == m_windows.end()) {
        return;
    }
    if (CQtDialogWindow* window = it->second.data()) {
        const bool wasActive = window->isActiveWindow();
        window->hide();
        window->deleteLater();
        if (wasActive) {
            ReturnActivation(window->parentWidget());
        }
    }
    m_windows.erase(it);
}

void CQtWindowSystem::ShowDialogWindow(HWND dialog, bool modal) {
    CQtDialogWindow* window = Window(dialog);
    if (window == nullptr) {
        return;
    }
    // Modal over its owner: the owner takes no input while it is shown.
    if (modal && window->parentWidget() != nullptr) {
        window->setWindowModality(Qt::WindowModal);
    }
    PlaceOnScreen(*window);
    window->show();
    window->activateWindow();
    if (m_dialogObserver) {
        m_dialogObserver(*window, modal);
    }
}

std::string CQtWindowSystem::ControlText(HWND dialog, int controlId) const {
    const QWidget* control = Control(dialog, controlId);
    return control ? ControlTextOf(control).toStdString() : std::string();
}

void CQtWindowSystem::SetControlText(HWND dialog, int controlId, const std::string& text) {
    if (QWidget* control = Control(dialog, controlId)) {
        SetControlTextOf(control, QString::fromUtf8(text));
    }
}

bool CQtWindowSystem::IsControlEnabled(HWND dialog, int controlId) const {
    const QWidget* control = Control(dialog, controlId);
    return control != nullptr && control->isEnabled();
}

// Qt hands the focus of a control being disabled to the next control in
// the tab order, so locking the controls one by one would walk the focus
// through all of them, each step told to a screen reader. The focus leaves
// the control instead, and the window itself takes the keys until a
// control gets it back.
void CQtWindowSystem::EnableControl(HWND dialog, int controlId, bool enable) {
    if (QWidget* control = Control(dialog, controlId)) {
        if (!enable && control->hasFocus()) {
            control->clearFocus();
        }
        control->setEnabled(enable);
    }
}

bool CQtWindowSystem::IsControlChecked(HWND dialog, int controlId) const {
    const auto* button = qobject_cast<const QAbstractButton*>(Control(dialog, controlId));
    return button != nullptr && button->isChecked();
}

void CQtWindowSystem::CheckControl(HWND dialog, int controlId, bool checked) {
    if (CQtDialogWindow* window = Window(dialog)) {
        window->SetChecked(controlId, checked);
    }
}

// The control that has, or will have when the window is active again, the
// keyboard focus.
int CQtWindowSystem::FocusedControl(HWND dialog) const {
    const CQtDialogWindow* window = Window(dialog);
    if (window == nullptr) {
        return 0;
    }
    const QWidget* focused = window->focusWidget();
    const std::vector<QWidget*>& controls = window->Controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i] == focused && focused->isEnabled()) {
            return window->Template().controls[i].id;
        }
    }
    return 0;
}

void CQtWindowSystem::SetFocusedControl(HWND dialog, int controlId) {
    QWidget* control = Control(dialog, controlId);
    if (control != nullptr && control->isEnabled()) {
        control->setFocus(Qt::OtherFocusReason);
    }
}

bool CQtWindowSystem::HasSystemMenu(HWND dialog) const {
    const CQtDialogWindow* window = Window(dialog);
    return window != nullptr && window->SystemMenu() != nullptr;
}

void CQtWindowSystem::AppendSystemMenuItem(HWND dialog, UINT commandId, const std::string& text) {
    if (CQtDialogWindow* window = Window(dialog)) {
        window->AppendSystemMenuItem(commandId, QString::fromUtf8(text));
    }
}

void CQtWindowSystem::EnableSystemMenuItem(HWND dialog, UINT commandId, bool enable) {
    if (CQtDialogWindow* window = Window(dialog)) {
        window->EnableSystemMenuItem(commandId, enable);
    }
}

// Shown without a Qt loop of its own: the program's message loop runs, and
// dispatches every message, until the box is answered. A box that opens
// while another one waits is owned by that box, so it stacks on top of it
// and blocks it; it takes the keyboard, and hands it back to the box below
// when it is answered.
// A screen reader names the box's icon as it names the box's kind: the
// label holding the picture has no text of its own.
void CQtWindowSystem::NameMessageBoxIcon(QMessageBox& box) {
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) {
            label->setAccessibleName(QString::fromUtf8(kWarningIconName));
        }
    }
}

void CQtWindowSystem::ShowMessageBox(HWND owner, const std::string& text,
                                     const std::string& caption) {
    CQtDialogWindow* ownerWindow = Window(owner);
    QWidget* parent = TopMessageBox();
    if (parent == nullptr) {
        parent = ownerWindow;
    }
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(caption),
                                                MessageBoxText(text), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    NameMessageBoxIcon(*box);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (ownerWindow != nullptr) {
        box->setFont(ownerWindow->font());
    }
    bool answered = false;
    const auto answer = [&answered] {
        answered = true;
        // Wakes the loop, which would otherwise wait for a message of its own.
        PostMessage(0, WM_NULL, 0, 0);
    };
    QObject::connect(box.data(), &QMessageBox::finished, box.data(), answer);
    // A box that goes away with its owner counts as answered.
    const QMetaObject::Connection gone = QObject::connect(box.data(), &QObject::destroyed, answer);
    m_openBoxes.push_back(box);
    ApplyCursor();
    box->show();
    box->raise();
    box->activateWindow();
    if (m_messageBoxObserver) {
        m_messageBoxObserver(*box);
    }
    RunLoopUntil(answered);
    QObject::disconnect(gone);
    delete box.data();
    m_openBoxes.pop_back();
    ApplyCursor();
    ReturnActivation(parent);
}

// The box that waits for its answer on top of all others, null for none.
QMessageBox* CQtWindowSystem::TopMessageBox() const {
    for (auto it = m_openBoxes.rbegin(); it != m_openBoxes.rend(); ++it) {
        if (QMessageBox* box = it->data(); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

void CQtWindowSystem::ShowWaitCursor(bool on) {
    m_bWaitCursorWanted = on;
    ApplyCursor();
}

// The wait cursor covers every window of the program, except while a
// message box waits for its answer: the user needs the arrow to press OK.
void CQtWindowSystem::ApplyCursor() {
    const bool show = m_bWaitCursorWanted && m_openBoxes.empty();
    if (show == m_bWaitCursorShown) {
        return;
    }
    m_bWaitCursorShown = show;
    if (show) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// Qt keeps one icon per window and picks the size it needs, so the large
// and the small icon are the same set of images.
void CQtWindowSystem::SetWindowIcon(HWND dialog, HICON icon, bool) {
    if (CQtDialogWindow* window = Window(dialog)) {
        window->setWindowIcon(IconFor(icon));
    }
}

bool CQtWindowSystem::IsMinimized(HWND dialog) const {
    const CQtDialogWindow* window = Window(dialog);
    return window != nullptr && window->isMinimized();
}

PixelSize CQtWindowSystem::ClientSize(HWND dialog) const {
    const CQtDialogWindow* window = Window(dialog);
    return window ? PixelSize{window->width(), window->height()} : PixelSize{};
}

void CQtWindowSystem::DrawIcon(HWND dialog, HICON icon, int x, int y) {
    if (CQtDialogWindow* window = Window(dialog)) {
        window->DrawMinimizedIcon(IconFor(icon), QPoint(x, y));
    }
}

QWidget* CQtWindowSystem::Control(HWND dialog, int controlId) const {
    const CQtDialogWindow* window = Window(dialog);
    return window ? window->Control(controlId) : nullptr;
}

// A dialog with an owner is centred over it, the main window on the screen.
void CQtWindowSystem::PlaceOnScreen(CQtDialogWindow& window) const {
    QRect area;
    if (const QWidget* owner = window.parentWidget()) {
        area = owner->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isValid()) {
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
}

// A modal window that goes away hands the keyboard back to its owner, as
// the owner was the active window before it.
void CQtWindowSystem::ReturnActivation(QWidget* owner) {
    if (owner != nullptr && owner->isVisible()) {
        owner->activateWindow();
    }
}

void CQtWindowSystem::RunLoopUntil(const bool& done) {
    CMessageLoop& loop = CMessageLoop::Current();
    while (!done) {
        if (!loop.PumpMessage()) {
            // A quit request ends the wait and is left for the loops further out.
            loop.PostQuitMessage(0);
            break;
        }
    }
}

}  // namespace kestrel
