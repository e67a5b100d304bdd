/*
 * Overwrites the three headers and the attribute in place, so a value set earlier under these
 * names is lost.
 */
#include "kit/http/request_identity.h"

namespace vesk::kit {

void prepareServiceRequest(QNetworkRequest& request) {
    request.setRawHeader("User-Agent", kServiceUserAgent);
    request.setRawHeader("Accept-Language", kAnyLanguage);
    request.setRawHeader("Accept-Encoding", kIdentityEncoding);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
}

}  // namespace vesk::kit
