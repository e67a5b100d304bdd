/*
 * Checks the whole text before stripping blanks, so one bad character yields nullopt, never a
 * partial number.
 */
#include "kit/grouped_number.h"

#include <algorithm>

namespace vesk::kit {

std::optional<QString> digitsOfGroupedNumber(const QString& text) {
    const bool grouped = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        // Explicit range: QChar::isDigit would also accept non-ASCII digits.
        return c == QLatin1Char(' ') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
    if (!grouped) return std::nullopt;
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    return digits;
}

}  // namespace vesk::kit
