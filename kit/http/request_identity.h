// What every request this client sends to the service carries, whatever the call: the one place
// that prepares a QNetworkRequest before a caller's own headers go on it. The HTTP exchange and
// the WebSocket handshake both start from it.
//
// Contract:
// - "User-Agent" is the fixed product name kServiceUserAgent. Without it Qt sends a browser-like
//   "Mozilla/5.0", which says nothing true and invites browser-specific handling.
// - "Accept-Language" is "*". Qt's HTTP stack adds the system locale whenever the header is absent
//   or empty, so a fixed wildcard is the nearest to "no language" it allows and keeps the person's
//   locale off requests that do not need it. A call that names a language sets the header after
//   this, and its value replaces the wildcard.
// - "Accept-Encoding" is "identity": no reader takes a compressed answer, and a body asked for as it is can never be
//   a bomb that inflates past its bound. (Qt inflates gzip and deflate on its own only while the header is absent;
//   a call that needs compression sets the header after this and reads the encoded body itself.)
// - HTTP/2 is off: every request goes over HTTP/1.1, whose stack in Qt 6.4 is the one the client
//   relies on; the server offers nothing that needs HTTP/2.
#pragma once

#include <QNetworkRequest>

namespace vesk::kit {

inline constexpr char kServiceUserAgent[] = "Halvo";
inline constexpr char kAnyLanguage[] = "*";
inline constexpr char kIdentityEncoding[] = "identity";

// Sets the product User-Agent, the wildcard Accept-Language and the identity Accept-Encoding, and turns HTTP/2 off
// on `request`.
void prepareServiceRequest(QNetworkRequest& request);

}  // namespace vesk::kit
