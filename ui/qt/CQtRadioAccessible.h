#pragma once

#include <QAccessibleWidget>

namespace kestrel {

class CQtRadioButton;

// What a screen reader learns of a dialog's radio button: Qt's own role,
// name, states and actions, with the group box that frames its group as
// its parent, so the reader announces the group's name on entering it and
// the button's place in it ("1 of 2"). The widget itself stays a child of
// the window at its template position; only the accessible tree changes.
class CQtRadioAccessible : public QAccessibleWidget {
public:
    explicit CQtRadioAccessible(CQtRadioButton* button);

    QAccessibleInterface* parent() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    // Gives `button` this interface in place of the one Qt may have made
    // while the button was being built.
    static void Attach(CQtRadioButton* button);

private:
    static QAccessibleInterface* Factory(const QString& className, QObject* object);
    CQtRadioButton* Button() const;
};

}  // namespace kestrel
