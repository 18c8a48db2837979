#pragma once

#include <QAccessibleWidget>

class QLineEdit;

namespace kestrel {

// What a screen reader learns of a password field: its role, name, states
// and actions, and no text. Qt sends the characters typed, pasted or erased
// in a line edit with the text-changed events on the accessibility bus,
// also in password mode, where every process on the session bus can listen.
// Its bridge sends those events only for an object that offers the text
// interface, so this one offers none; the field's text read over the bus
// was empty before as well.
class CQtPasswordAccessible : public QAccessibleWidget {
public:
    explicit CQtPasswordAccessible(QLineEdit* field);

    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // Gives `field` this interface in place of the one Qt may have made
    // before the field became a password field.
    static void Attach(QLineEdit* field);

private:
    static QAccessibleInterface* Factory(const QString& className, QObject* object);
    QLineEdit* Field() const;
};

}  // namespace kestrel
