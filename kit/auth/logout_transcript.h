// The transcript of one ordered logout as the runtime records it in the logout journal, and its
// reading out of a C result's fixed fields (36 Latin-1 characters per id, 32 secret bytes).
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

}  // namespace vesk::kit
