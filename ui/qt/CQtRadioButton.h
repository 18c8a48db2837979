#pragma once

#include <QRadioButton>

namespace kestrel {

// A dialog's radio button that takes a click anywhere in the rectangle the
// template gives it, as on the templates' platform. Qt's own button takes
// clicks only on its circle and its text, so a click just right of the
// text, still inside the button, did nothing.
class CQtRadioButton : public QRadioButton {
public:
    CQtRadioButton(const QString& text, QWidget* parent);

protected:
    bool hitButton(const QPoint& position) const override;
};

}  // namespace kestrel
