#pragma once

#include <QAccessibleWidget>

#include <vector>

namespace kestrel {

class CQtDialogWindow;

// What a screen reader learns of a dialog's window: a dialog (a plain
// widget would be announced as a filler) whose children are its controls,
// less the radio buttons that a group box presents as its own.
class CQtDialogAccessible : public QAccessibleWidget {
public:
    explicit CQtDialogAccessible(CQtDialogWindow* window);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    std::vector<QAccessibleInterface*> Children() const;
};

}  // namespace kestrel
