/*
 * Measures login and password texts by their UTF-8 bytes, after loginToSend has put a login into
 * the form that is sent.
 */
#include "kit/auth/credential_checks.h"

#include "kit/grouped_number.h"
#include "kit/limits.h"

namespace vesk::kit {
namespace {

// Bytes, not characters: four letters of two bytes each already make 8.
bool hasUtf8LengthWithin(const QString& text, qsizetype least, qsizetype most) {
    const qsizetype length = text.toUtf8().size();
    return length >= least && length <= most && !text.contains(QChar(u'\0'));
}

}  // namespace

QString loginToSend(const QString& typed) {
    const QString trimmed = typed.trimmed();
    return digitsOfGroupedNumber(trimmed).value_or(trimmed);
}

bool isLoginText(const QString& trimmedLogin) { return hasUtf8LengthWithin(trimmedLogin, 1, kMaxLoginBytes); }

bool isPasswordText(const QString& password) {
    // toUtf8 replaces an unpaired surrogate, so the length test alone would let it through.
    return hasUtf8LengthWithin(password, 1, kMaxPasswordBytes) && password.isValidUtf16();
}

bool isRegistrationPasswordText(const QString& password) {
    return hasUtf8LengthWithin(password, kMinRegistrationPasswordBytes, kMaxRegistrationPasswordBytes) &&
           password.isValidUtf16();
}

}  // namespace vesk::kit
