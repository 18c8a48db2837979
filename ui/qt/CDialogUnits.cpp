#include "CDialogUnits.h"

#include <QFontMetrics>

#include <cstdint>
#include <limits>

namespace kestrel {

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    int total = 0;
    for (char c = 'A'; c <= 'Z'; ++c) {
        // Adding 32 turns an ASCII capital into its small letter.
        total += metrics.horizontalAdvance(QChar(c)) + metrics.horizontalAdvance(QChar(c + 32));
    }
    // The average of the 52 letters, rounded to the nearest whole pixel.
    m_nBaseWidth = (total / 26 + 1) / 2;
    m_nBaseHeight = metrics.height();
}

QRect CDialogUnits::ToPixels(int x, int y, int width, int height) const {
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
}

int CDialogUnits::MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = product < 0 ? -product : product;
    // Widened before negating, because the lowest int has no positive counterpart in an int.
    const std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator)
                                                 : static_cast<std::int64_t>(denominator);
    // Adding half the divisor before the truncating division rounds halves up in magnitude: 6 * 7
    // / 4 gives (42 + 2) / 4 = 11, and -6 gives -11.
    const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
    const std::int64_t result = negative ? -rounded : rounded;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) {
        return -1;
    }
    return static_cast<int>(result);
}

}  // namespace kestrel
