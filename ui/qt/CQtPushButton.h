#pragma once

#include <QPushButton>

// A dialog's push button that shows keyboard focus in every state. The
// platform style marks a focused push button only by tinting its frame,
// which is the very mark of the default button, so on the default button
// the focus could not be seen; this button also draws the style's own focus
// frame around its label, as the style does on radio buttons and check
// boxes, and like there only once the keyboard has moved the focus.
class CQtPushButton : public QPushButton {
public:
    CQtPushButton(const QString& text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
