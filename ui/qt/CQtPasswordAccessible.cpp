#include "CQtPasswordAccessible.h"

#include <QLineEdit>

namespace kestrel {

namespace {

bool IsPasswordField(QObject* object) {
    auto* field = qobject_cast<QLineEdit*>(object);
    return field != nullptr && field->echoMode() != QLineEdit::Normal;
}

}  // namespace

CQtPasswordAccessible::CQtPasswordAccessible(QLineEdit* field)
    : QAccessibleWidget(field, QAccessible::EditableText) {}

QLineEdit* CQtPasswordAccessible::Field() const {
    return static_cast<QLineEdit*>(widget());
}

QAccessible::State CQtPasswordAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.passwordEdit = true;
    state.editable = !Field()->isReadOnly();
    state.readOnly = Field()->isReadOnly();
    return state;
}

// The value a reader would speak is the text itself: none.
QString CQtPasswordAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        return QString();
    }
    return QAccessibleWidget::text(kind);
}

QAccessibleInterface* CQtPasswordAccessible::Factory(const QString&, QObject* object) {
    if (IsPasswordField(object)) {
        return new CQtPasswordAccessible(static_cast<QLineEdit*>(object));
    }
    return nullptr;
}

// Qt keeps one interface per object from the first time it is asked for,
// which may be while the line edit is built, before its echo mode is set.
void CQtPasswordAccessible::Attach(QLineEdit* field) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)factoryInstalled;
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(field);
    if (existing != nullptr && dynamic_cast<CQtPasswordAccessible*>(existing) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        QAccessible::queryAccessibleInterface(field);
    }
}

}  // namespace kestrel
