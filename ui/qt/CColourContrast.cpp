#include "CColourContrast.h"

#include <cmath>

namespace kestrel {

namespace {

// One sRGB channel, 0..1, to linear light.
double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double CColourContrast::RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

double CColourContrast::Ratio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // Taking the larger and smaller value makes the argument order irrelevant and keeps the ratio
    // at 1 or above.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor CColourContrast::FocusFrameColour(const QPalette& palette) {
    const QColor face = palette.color(QPalette::Button);
    const QColor text = palette.color(QPalette::ButtonText);
    if (Ratio(text, face) >= kFocusMinimum) {
        return text;
    }
    QColor best = text;
    for (const QColor& candidate :
         {palette.color(QPalette::WindowText), QColor(Qt::black), QColor(Qt::white)}) {
        // Only a strictly higher ratio replaces the best so far, so on a tie the earlier colour
        // stays, starting with the button's text.
        if (Ratio(candidate, face) > Ratio(best, face)) {
            best = candidate;
        }
    }
    return best;
}

}  // namespace kestrel
