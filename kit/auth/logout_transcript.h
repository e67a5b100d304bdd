// The transcript of one ordered logout as the runtime records it in the logout journal, its
// reading out of a C result's fixed fields (36 Latin-1 characters per id, 32 secret bytes), and
// the ordered-logout request body built from it.
//
// Contract: the fields are outside input. A transcript is handed out only when the logout id is
// a lower-case UUID other than the nil UUID, the user id a lower-case UUID other than the nil
// UUID, and the device id a lower-case UUID or the nil UUID (no device bound: an empty device
// id). The receipt secret proves the logout to the service: it is overwritten with zeros when
// the transcript holding it is destroyed, and never logged.
#pragma once

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk::kit {

struct LogoutTranscript {
    LogoutTranscript() = default;
    LogoutTranscript(const LogoutTranscript&) = default;
    LogoutTranscript(LogoutTranscript&&) = default;
    LogoutTranscript& operator=(const LogoutTranscript&) = default;
    LogoutTranscript& operator=(LogoutTranscript&&) = default;
    ~LogoutTranscript();

    QString logoutId;
    QString userId;
    QString deviceId;         // empty when no device was bound
    QByteArray receiptSecret; // 32 bytes

    bool operator==(const LogoutTranscript&) const = default;
};

// A 36-character id field: the nil UUID gives the empty text and answers `allowNil`; any other
// value must be a lower-case UUID.
bool readIdField(const char (&field)[36], bool allowNil, QString& text);

// The transcript of the device identity's result (laid out as the logout journal's), or nothing.
std::optional<LogoutTranscript> readLogoutTranscript(const VeskRuntimeReadDeviceIdentityResultV1& result);
// The transcript of a logout journal's result, or nothing.
std::optional<LogoutTranscript> readLogoutTranscript(const VeskRuntimeResumeLogoutResultV1& result);

// The ordered-logout request body: {"deviceId","logoutId","receiptSecret","userId"} in this order,
// without spaces, the ids as Latin-1, the secret as unpadded URL-safe Base64 (43 characters).
// Empty when the transcript has no device id (no request is made from it). The body carries the
// secret: the caller hands it to one exchange without copying it and never logs it.
QByteArray buildLogoutBody(const LogoutTranscript& transcript);

}  // namespace vesk::kit
