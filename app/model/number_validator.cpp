/*
 * Reduces an edit to its digits or refuses it, correcting text and cursor in place through the
 * reference parameters.
 */
#include "app/model/number_validator.h"

#include "kit/grouped_number.h"
#include "kit/limits.h"

#include <algorithm>
#include <optional>

namespace vesk::app {

NumberValidator::NumberValidator(QObject* parent) : QValidator(parent) {}

QValidator::State NumberValidator::validate(QString& input, int& pos) const {
    std::optional<QString> digits = kit::digitsOfGroupedNumber(input);
    if (!digits) return Invalid;
    const qsizetype before = std::clamp<qsizetype>(pos, 0, input.size());
    // Blanks left of the cursor vanish, so it steps back by their count: in "12 34", position 4
    // becomes 3, still after the 3.
    qsizetype cursor = before - input.first(before).count(QLatin1Char(' '));
    const qsizetype excess = digits->size() - kit::kMaxDecimalDigits;
    if (excess > 0) {
        const qsizetype from = std::max<qsizetype>(0, cursor - excess);
        digits->remove(from, excess);
        cursor = from;
    }
    input = *digits;
    pos = static_cast<int>(cursor);
    return Acceptable;
}

}  // namespace vesk::app
