// The password dialog's answers: the state map that ends each of the two steps, made from what
// the authentication answered. Keys: "busy" (always false here), "error" (a word, absent when
// the step succeeded or a 401 ended it), "challenge" (the pending change's id; the empty text
// sends the dialog back to the password step), "sent" (a code was just mailed) and "changed".
// A step that failed for a reason unrelated to the passwords or the mail ("rateLimited",
// "unreachable", "failed") leaves "challenge" out, so the dialog keeps its code step. Pure.
#pragma once

#include "kit/auth/password_change.h"

#include <QVariantMap>

namespace vesk::app {

// The answer that ends a request for a code (the first step, also a resend).
QVariantMap passwordRequestAnswer(const kit::PasswordChangeResult& result);
// The answer that ends a confirmation with the mailed code.
QVariantMap passwordConfirmAnswer(kit::PasswordConfirmOutcome outcome);

}  // namespace vesk::app
