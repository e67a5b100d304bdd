// The request both REST clients of the catalogue send: the session's bearer token checked before
// anything is sent, and the request built from HttpRequest's defaults.
#pragma once

#include "kit/auth/enrollment_authorization_provider.h"
#include "kit/http/http_request.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk::kit {

// The provider's answer: a usable token, or why there is none.
struct CheckedBearer {
    std::optional<QString> token;  // an opaque token; empty when state is not Available or unusable
    BearerState state = BearerState::SignedOut;
};
CheckedBearer checkedBearer(EnrollmentAuthorizationProvider& provider);

// URL, method, bearer, the JSON body when given, the answer bound (the list bound when
// `largeAnswer`) and the extra headers in order; every other field keeps its default.
HttpRequest authorizedRequest(QUrl url, QByteArray method, QString token, std::optional<QByteArray> body,
                              bool largeAnswer, QList<HttpHeader> headers);

}  // namespace vesk::kit
