#include "kit/auth/logout_transcript.h"

#include "kit/http/value_checks.h"
#include "kit/wipe_bytes.h"

namespace vesk::kit {
namespace {

constexpr char kNilUuid[] = "00000000-0000-0000-0000-000000000000";
constexpr qsizetype kIdLength = 36;
constexpr qsizetype kReceiptSecretLength = 32;

static_assert(VESK_LOGOUT_ID_LENGTH == kIdLength && VESK_RUNTIME_DEVICE_IDENTITY_ID_LENGTH == kIdLength);
static_assert(VESK_LOGOUT_RECEIPT_SECRET_LENGTH == kReceiptSecretLength &&
              VESK_RUNTIME_DEVICE_IDENTITY_RECEIPT_SECRET_LENGTH == kReceiptSecretLength);

}  // namespace

LogoutTranscript::~LogoutTranscript() { wipeBytes(receiptSecret); }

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

std::optional<LogoutTranscript> readLogoutTranscript(const VeskRuntimeReadDeviceIdentityResultV1& result) {
    LogoutTranscript transcript;
    if (!readIdField(result.logoutId, false, transcript.logoutId) ||
        !readIdField(result.userId, false, transcript.userId) ||
        !readIdField(result.deviceId, true, transcript.deviceId)) {
        return std::nullopt;
    }
    transcript.receiptSecret = QByteArray(reinterpret_cast<const char*>(result.receiptSecret), kReceiptSecretLength);
    return transcript;
}

}  // namespace vesk::kit
