#pragma once

#include <QColor>
#include <QPalette>

namespace kestrel {

// Contrast between colours as WCAG measures it: the ratio of the relative
// luminances (each plus 0.05) of the lighter and the darker colour, from 1
// (the same) to 21 (black on white).
class CColourContrast {
public:
    // What a focus mark needs against what surrounds it.
    static constexpr double kFocusMinimum = 3.0;

    static double RelativeLuminance(const QColor& colour);
    static double Ratio(const QColor& a, const QColor& b);

    // The colour for a push button's focus frame in this palette: the
    // button's text colour when it stands out from the button's face by at
    // least kFocusMinimum, else whichever of the window's text colour, black
    // and white stands out most.
    static QColor FocusFrameColour(const QPalette& palette);
};

}  // namespace kestrel
