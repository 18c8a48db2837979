#pragma once

#include <QFont>
#include <QRect>

namespace kestrel {

// Dialog units to pixels for one dialog font, the way dialog templates are
// laid out: a horizontal unit is a quarter of the font's average character
// width (taken over "A"-"Z" and "a"-"z"), a vertical unit an eighth of its
// height. Each coordinate is converted on its own and rounded as MulDiv
// rounds, so a control's right edge is not derived from its left one.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int BaseWidth() const { return m_nBaseWidth; }
    int BaseHeight() const { return m_nBaseHeight; }

    int ToPixelsX(int units) const { return MulDiv(units, m_nBaseWidth, 4); }
    int ToPixelsY(int units) const { return MulDiv(units, m_nBaseHeight, 8); }
    QRect ToPixels(int x, int y, int width, int height) const;

    // number * numerator / denominator in 64 bits, rounded half away from
    // zero; -1 for a zero denominator or a result that does not fit an int.
    static int MulDiv(int number, int numerator, int denominator);

private:
    int m_nBaseWidth;
    int m_nBaseHeight;
};

}  // namespace kestrel
