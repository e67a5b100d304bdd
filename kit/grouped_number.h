// A person's number as the program shows it: its digits in groups joined by U+0020 blanks
// ("252 426 089 1"). Every text a person gives as a number (the sign-in's login, the new-contact
// field) is read through this one rule, so the form the window shows is always taken back.
#pragma once

#include <QString>

#include <optional>

namespace vesk::kit {

// The text with its blanks removed when it is made only of ASCII digits and U+0020 blanks (the
// empty text and blanks alone give ""); none for any other text (a tab, a no-break space, a letter).
std::optional<QString> digitsOfGroupedNumber(const QString& text);

}  // namespace vesk::kit
