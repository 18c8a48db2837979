#include "CQtDialogAccessible.h"

#include "CQtDialogWindow.h"

namespace kestrel {

CQtDialogAccessible::CQtDialogAccessible(CQtDialogWindow* window)
    : QAccessibleWidget(window, QAccessible::Dialog) {}

// The window's child widgets that name the window as their parent.
std::vector<QAccessibleInterface*> CQtDialogAccessible::Children() const {
    std::vector<QAccessibleInterface*> children;
    const int count = QAccessibleWidget::childCount();
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* candidate = QAccessibleWidget::child(i);
        if (candidate != nullptr && candidate->parent() == this) {
            children.push_back(candidate);
        }
    }
    return children;
}

int CQtDialogAccessible::childCount() const {
    return static_cast<int>(Children().size());
}

QAccessibleInterface* CQtDialogAccessible::child(int index) const {
    const std::vector<QAccessibleInterface*> children = Children();
    if (index < 0 || index >= static_cast<int>(children.size())) {
        return nullptr;
    }
    return children[static_cast<std::size_t>(index)];
}

int CQtDialogAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const std::vector<QAccessibleInterface*> children = Children();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i] == child) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace kestrel
