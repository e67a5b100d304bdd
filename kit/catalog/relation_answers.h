// The checks of the answers to relation changes. Pure; the bodies are service bytes. The
// contact a change answers with is only validated: callers refresh their lists to see it.
#pragma once

#include "kit/http/http_request.h"

#include <QString>

namespace vesk::kit {

// A JSON object whose "contact" is an object with "number" the very string asked for and
// "displayName" and "alias" each absent, null or a short text.
bool isContactAnswerFor(const HttpAnswer& answer, const QString& number);

// A JSON object whose "ok" is the JSON boolean true.
bool isOkAnswer(const HttpAnswer& answer);

}  // namespace vesk::kit
