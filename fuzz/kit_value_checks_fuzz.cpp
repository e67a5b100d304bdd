// The client layer's checks of service values over arbitrary text. Properties: the canonical
// decimal and UUID checks agree with the runtime's own rules; strict Base64 agrees with the crypto
// core's (lenient) reader on the shape and the bytes; an RFC 3339 time does not depend on the case
// of its "T" and "Z"; a Retry-After value is never negative.
#include "core/text_values.h"
#include "crypto/base64.h"
#include "crypto/limits.h"
#include "fuzz_check.h"
#include "kit/http/retry_after.h"
#include "kit/http/value_checks.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace vesk::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const QByteArray bytes(raw.data(), static_cast<qsizetype>(raw.size()));
    const QString latin1 = QString::fromLatin1(bytes);
    const QString utf8 = QString::fromUtf8(bytes);

    FUZZ_CHECK(isCanonicalDecimal(latin1) == vesk::runtime::parseDecimalInt64(raw));
    FUZZ_CHECK(isUuidText(latin1) == vesk::runtime::isLowercaseUuidText(raw));
    FUZZ_CHECK(isNonNilUuidText(latin1) == (isUuidText(latin1) && raw != "00000000-0000-0000-0000-000000000000"));

    const std::optional<QByteArray> decoded = decodeStrictBase64(latin1);
    if (raw.size() <= vesk::crypto::kBase64MaxTextLength) {
        std::vector<std::uint8_t> core;
        const bool coreOk = vesk::crypto::base64DecodeToBytes(raw, core);
        FUZZ_CHECK(decoded.has_value() == coreOk);
        if (decoded) FUZZ_CHECK(QByteArray(reinterpret_cast<const char*>(core.data()), qsizetype(core.size())) == *decoded);
    }

    const std::optional<std::int64_t> time = parseRfc3339(utf8);
    if (time) {
        QString upper = utf8;
        upper.replace(QLatin1Char('t'), QLatin1Char('T')).replace(QLatin1Char('z'), QLatin1Char('Z'));
        FUZZ_CHECK(parseRfc3339(upper) == time);
    }

    (void)isOpaqueToken(utf8);
    (void)isEmailText(utf8);
    if (const std::optional<std::int64_t> seconds = parseRetryAfterSeconds(bytes)) FUZZ_CHECK(*seconds >= 0);
    return 0;
}
