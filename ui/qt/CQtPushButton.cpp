/*
 * Lets the style paint the complete button, then lays a solid ring over it if the style option
 * reports both focus and a keyboard focus change.
 */
#include "CQtPushButton.h"

#include <QPainter>
#include <QStyleOptionButton>

#include "CColourContrast.h"

namespace kestrel {

CQtPushButton::CQtPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void CQtPushButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    QStyleOptionButton button;
    initStyleOption(&button);
    const bool keyboardFocus = (button.state & QStyle::State_HasFocus) != 0 &&
                               (button.state & QStyle::State_KeyboardFocusChange) != 0;
    if (!keyboardFocus) {
        return;
    }
    // The frame lies just inside the button's outline, where it has the
    // most room around the label.
    const QRect area = rect().adjusted(1, 1, -1, -1);
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CColourContrast::FocusFrameColour(palette()));
    // A 75 by 23 button gives an area of 73 by 21 at (1, 1) and a hole of 67 by 15 at (4, 4), so
    // the ring is 3 pixels wide.
    const QRegion frame =
        QRegion(area) - QRegion(area.adjusted(kFocusFrameWidth, kFocusFrameWidth, -kFocusFrameWidth,
                                              -kFocusFrameWidth));
    for (const QRect& part : frame) {
        painter.drawRect(part);
    }
}

}  // namespace kestrel
