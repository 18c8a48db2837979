#include "CQtPushButton.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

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
    QStyleOptionFocusRect frame;
    frame.QStyleOption::operator=(button);
    frame.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &button, this);
    frame.backgroundColor = palette().color(QPalette::Button);
    QStylePainter painter(this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}
