#include "CQtRadioAccessible.h"

#include <QGroupBox>

#include "CQtRadioButton.h"

namespace kestrel {

CQtRadioAccessible::CQtRadioAccessible(CQtRadioButton* button)
    : QAccessibleWidget(button, QAccessible::RadioButton) {}

CQtRadioButton* CQtRadioAccessible::Button() const {
    return static_cast<CQtRadioButton*>(widget());
}

QAccessibleInterface* CQtRadioAccessible::parent() const {
    if (QGroupBox* frame = Button()->Frame()) {
        return QAccessible::queryAccessibleInterface(frame);
    }
    return QAccessibleWidget::parent();
}

QAccessible::State CQtRadioAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = Button()->isChecked();
    state.pressed = Button()->isDown();
    return state;
}

// The templates' texts hold no accelerators, so a button without a name
// of its own is named by its text as shown.
QString CQtRadioAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Name && Button()->accessibleName().isEmpty()) {
        return Button()->text();
    }
    return QAccessibleWidget::text(kind);
}

QStringList CQtRadioAccessible::actionNames() const {
    QStringList names;
    if (Button()->isEnabled()) {
        names << toggleAction();
    }
    return names << QAccessibleWidget::actionNames();
}

// Choosing a button from a screen reader is a click, so the dialog hears of
// it as of any other click.
void CQtRadioAccessible::doAction(const QString& actionName) {
    if (actionName == toggleAction() || actionName == pressAction()) {
        if (Button()->isEnabled()) {
            Button()->click();
        }
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QAccessibleInterface* CQtRadioAccessible::Factory(const QString&, QObject* object) {
    if (auto* button = dynamic_cast<CQtRadioButton*>(object)) {
        return new CQtRadioAccessible(button);
    }
    return nullptr;
}

// Qt keeps one interface per object from the first time it is asked for,
// which may be inside the button's constructor, before it is one of ours.
void CQtRadioAccessible::Attach(CQtRadioButton* button) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)factoryInstalled;
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(button);
    if (existing != nullptr && dynamic_cast<CQtRadioAccessible*>(existing) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        QAccessible::queryAccessibleInterface(button);
    }
}

}  // namespace kestrel
