/*
 * Answers a screen reader's questions about a group box by searching the widgets beside it for
 * radio buttons whose Frame() points back to it. The child count, the lookup by index and the
 * reverse lookup each run that search anew, so a later SetFrame() shows without any update here.
 * CQtRadioAccessible::parent() reads the same pointer, which keeps both directions of the
 * accessible tree in agreement.
 */
#include "CQtGroupAccessible.h"

#include <QGroupBox>

#include "CQtRadioButton.h"

namespace kestrel {

CQtGroupAccessible::CQtGroupAccessible(QGroupBox* frame)
    : QAccessibleWidget(frame, QAccessible::Grouping) {}

QGroupBox* CQtGroupAccessible::Frame() const {
    return static_cast<QGroupBox*>(widget());
}

// The radio buttons beside the frame, in creation order, that it frames.
std::vector<QWidget*> CQtGroupAccessible::Members() const {
    std::vector<QWidget*> members;
    const QWidget* window = Frame()->parentWidget();
    if (window == nullptr) {
        return members;
    }
    for (QObject* sibling : window->children()) {
        // CQtRadioButton has no Q_OBJECT, so qobject_cast could not tell it from a plain
        // QRadioButton.
        auto* button = dynamic_cast<CQtRadioButton*>(sibling);
        if (button != nullptr && button->Frame() == Frame()) {
            members.push_back(button);
        }
    }
    return members;
}

QString CQtGroupAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Name && Frame()->accessibleName().isEmpty()) {
        return Frame()->title();
    }
    return QAccessibleWidget::text(kind);
}

int CQtGroupAccessible::childCount() const {
    return static_cast<int>(Members().size());
}

QAccessibleInterface* CQtGroupAccessible::child(int index) const {
    const std::vector<QWidget*> members = Members();
    // With two members, 0 and 1 are valid; -1 and 2 give null.
    if (index < 0 || index >= static_cast<int>(members.size())) {
        return nullptr;
    }
    return QAccessible::queryAccessibleInterface(members[static_cast<std::size_t>(index)]);
}

int CQtGroupAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const std::vector<QWidget*> members = Members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (child != nullptr && child->object() == members[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QAccessibleInterface* CQtGroupAccessible::Factory(const QString&, QObject* object) {
    auto* frame = qobject_cast<QGroupBox*>(object);
    // A checkable group box is declined, which leaves it to Qt's other factories.
    if (frame != nullptr && !frame->isCheckable()) {
        return new CQtGroupAccessible(frame);
    }
    return nullptr;
}

// Qt keeps one interface per object from the first time it is asked for,
// which may be inside the group box's constructor.
void CQtGroupAccessible::Attach(QGroupBox* frame) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)factoryInstalled;
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(frame);
    if (existing != nullptr && dynamic_cast<CQtGroupAccessible*>(existing) == nullptr) {
        // The old interface must leave Qt's cache first, or the query below would return it again
        // instead of asking Factory.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        QAccessible::queryAccessibleInterface(frame);
    }
}

}  // namespace kestrel
