#pragma once

#include <QRadioButton>

class QGroupBox;

namespace kestrel {

// A dialog's radio button that takes a click anywhere in the rectangle the
// template gives it, as on the templates' platform. Qt's own button takes
// clicks only on its circle and its text, so a click just right of the
// text, still inside the button, did nothing.
class CQtRadioButton : public QRadioButton {
public:
    CQtRadioButton(const QString& text, QWidget* parent);

    // The group box that frames the button's group, null for none. Screen
    // readers hear the button inside it, though it is not its parent.
    QGroupBox* Frame() const { return m_pFrame; }
    void SetFrame(QGroupBox* frame) { m_pFrame = frame; }

protected:
    bool hitButton(const QPoint& position) const override;

private:
    QGroupBox* m_pFrame = nullptr;
};

}  // namespace kestrel
