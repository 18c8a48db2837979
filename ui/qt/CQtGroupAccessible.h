#pragma once

#include <QAccessibleWidget>

#include <vector>

class QGroupBox;

namespace kestrel {

// What a screen reader learns of a dialog's group box: a grouping named
// by its label whose children are the radio buttons it frames, in the
// template's order. On the templates' platform a group box frames its
// buttons without being their parent window; here too the buttons stay
// children of the dialog's window and only the accessible tree has them
// inside the group.
class CQtGroupAccessible : public QAccessibleWidget {
public:
    explicit CQtGroupAccessible(QGroupBox* frame);

    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    // Gives `frame` this interface in place of the one Qt may have made
    // while the group box was being built.
    static void Attach(QGroupBox* frame);

private:
    static QAccessibleInterface* Factory(const QString& className, QObject* object);
    QGroupBox* Frame() const;
    std::vector<QWidget*> Members() const;
};

}  // namespace kestrel
