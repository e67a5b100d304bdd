// The local checks of what a person types to sign in or register, counted in UTF-8 bytes. A text
// that fails is answered Invalid before anything is sent.
#pragma once

#include <QString>

namespace vesk::kit {

// The login as sent: the typed text trimmed of surrounding white space; a number typed in the
// groups the program shows it in loses its blanks (digitsOfGroupedNumber).
QString loginToSend(const QString& typed);
// A login as sent (loginToSend): 1 to 255 UTF-8 bytes, no NUL.
bool isLoginText(const QString& trimmedLogin);
// A password as entered: 1 to 4096 UTF-8 bytes, no NUL, valid UTF-16 (no unpaired surrogate).
bool isPasswordText(const QString& password);
// A registration password: 8 to 72 UTF-8 bytes, no NUL, valid UTF-16.
bool isRegistrationPasswordText(const QString& password);

}  // namespace vesk::kit
