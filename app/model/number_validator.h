// NumberValidator: the validator of a field that takes a person's number. It takes what is typed
// or pasted as the window shows numbers, in groups, and keeps the field's text to digits.
//
// Contract (validate):
// - A text made only of ASCII digits and U+0020 blanks (kit::digitsOfGroupedNumber) is Acceptable
//   and is rewritten to its digits, the cursor kept after the same digit; any other text (a
//   letter, a tab, a no-break space) is Invalid, so the field refuses the edit and keeps its text.
// - The bound of a user number (kit::kMaxDecimalDigits) applies to the digits, after the blanks
//   are gone: the field's own length limit stays unset, since it would cut a grouped number of
//   19 digits (25 characters) before the blanks are removed. Digits beyond the bound are dropped
//   from the end of the edit, just before the cursor, as a length limit drops the end of a paste;
//   so a digit typed into a full field is refused.
// - An edit it rewrote (blanks dropped, digits cut) replaces the field's text, and Qt's text input
//   keeps no undo step across such a replacement; an edit of digits alone is left as it came.
#pragma once

#include <QValidator>

namespace vesk::app {

class NumberValidator : public QValidator {
    Q_OBJECT

public:
    explicit NumberValidator(QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;
};

}  // namespace vesk::app
