/*
 * Replaces the hit test that QAbstractButton consults for mouse presses with the full widget
 * rectangle.
 */
#include "CQtRadioButton.h"

namespace kestrel {

CQtRadioButton::CQtRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {}

bool CQtRadioButton::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

}  // namespace kestrel
