#pragma once

#include <QPushButton>

namespace kestrel {

// A dialog's push button that shows keyboard focus in every state. The
// platform style marks a focused push button only by tinting its frame,
// which is the very mark of the default button, and its dotted focus frame
// hardly stands out from the button's face; this button draws a solid
// frame of its own around its label, in a colour that contrasts with the
// face by at least 3:1 (CColourContrast), and like the style does on radio
// buttons only once the keyboard has moved the focus.
class CQtPushButton : public QPushButton {
public:
    // Width of the focus frame's line, in pixels.
    static constexpr int kFocusFrameWidth = 3;

    CQtPushButton(const QString& text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrel
