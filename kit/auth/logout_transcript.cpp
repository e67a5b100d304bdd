/*
 * Converts a journal or device identity result into a transcript and a transcript into the JSON
 * body of the logout request. Both readers share one template, which gives nothing as soon as an
 * id fails its check. The secret is overwritten in each place that holds it here, except the
 * returned body, which passes to the caller.
 */
#include "kit/auth/logout_transcript.h"

#include "kit/http/value_checks.h"
#include "kit/wipe_bytes.h"

namespace vesk::kit {
namespace {

constexpr qsizetype kIdLength = 36;
constexpr qsizetype kReceiptSecretLength = 32;

static_assert(VESK_LOGOUT_ID_LENGTH == kIdLength && VESK_RUNTIME_DEVICE_IDENTITY_ID_LENGTH == kIdLength);
static_assert(VESK_LOGOUT_RECEIPT_SECRET_LENGTH == kReceiptSecretLength &&
              VESK_RUNTIME_DEVICE_IDENTITY_RECEIPT_SECRET_LENGTH == kReceiptSecretLength);

// Room for the whole body, so that appending never moves (and leaves behind) the secret's text.
constexpr qsizetype kLogoutBodyCapacity = 256;

}  // namespace

LogoutTranscript::~LogoutTranscript() { wipeBytes(receiptSecret); }

namespace {

// The field has no terminator, so the length is given explicitly. A nil id clears the text even
// when it is refused, while malformed text leaves it untouched.
bool readIdField(const char (&field)[36], bool allowNil, QString& text) {
    const QString read = QString::fromLatin1(field, kIdLength);
    if (read == QLatin1String(kNilUuid)) {
        text.clear();
        return allowNil;
    }
    if (!isUuidText(read)) return false;
    text = read;
    return true;
}

template <typename Result>
std::optional<LogoutTranscript> readTranscriptFields(const Result& result) {
    LogoutTranscript transcript;
    if (!readIdField(result.logoutId, false, transcript.logoutId) ||
        !readIdField(result.userId, false, transcript.userId) ||
        !readIdField(result.deviceId, true, transcript.deviceId)) {
        return std::nullopt;
    }
    transcript.receiptSecret = QByteArray(reinterpret_cast<const char*>(result.receiptSecret), kReceiptSecretLength);
    return transcript;
}

// A body longer than its opening brace already has a member, so a comma is due. Nothing is
// escaped: UUID text and URL-safe Base64 contain no character that JSON would need escaped.
void appendMember(QByteArray& body, const char* key, const QByteArray& value) {
    if (body.size() > 1) body.append(',');
    body.append('"').append(key).append("\":\"").append(value).append('"');
}

}  // namespace

std::optional<LogoutTranscript> readLogoutTranscript(const VeskRuntimeReadDeviceIdentityResultV1& result) {
    return readTranscriptFields(result);
}

std::optional<LogoutTranscript> readLogoutTranscript(const VeskRuntimeResumeLogoutResultV1& result) {
    return readTranscriptFields(result);
}

QByteArray buildLogoutBody(const LogoutTranscript& transcript) {
    if (transcript.deviceId.isEmpty()) return {};
    // The 32 secret bytes become 43 characters, and the finished body is 211 bytes long, below the
    // reserved 256.
    QByteArray secret =
        transcript.receiptSecret.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QByteArray body;
    body.reserve(kLogoutBodyCapacity);
    body.append('{');
    appendMember(body, "deviceId", transcript.deviceId.toLatin1());
    appendMember(body, "logoutId", transcript.logoutId.toLatin1());
    appendMember(body, "receiptSecret", secret);
    appendMember(body, "userId", transcript.userId.toLatin1());
    body.append('}');
    wipeBytes(secret);
    return body;
}

}  // namespace vesk::kit
