// Checks of values exchanged with the service: canonical decimal numbers, opaque tokens, RFC 3339
// timestamps, strict Base64, and the identifier and e-mail texts. Pure functions of their
// argument; the compiled regular expressions are process-wide statics built on first use
// (thread-safe) and released at exit. Every id check of the client uses isUuidText.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// 1 to 19 ASCII digits without a leading zero whose value fits a signed 64-bit integer and whose
// decimal rendering is the text itself ("0" is refused).
bool isCanonicalDecimal(const QString& text);

// 1 to 8192 UTF-16 code units, each 0x21..0x7E (printable ASCII without space).
bool isOpaqueToken(const QString& text);

// Milliseconds since 1970-01-01T00:00:00Z of an RFC 3339 date-time, or none. A day beyond the
// month's length counts on into the next month; a leap second 60 counts as 59; fraction digits
// after the third are ignored.
std::optional<std::int64_t> parseRfc3339(const QString& text);

// The bytes of padded standard Base64 (length a multiple of 4, at most two "=" at the end), or
// none; an empty text is none.
std::optional<QByteArray> decodeStrictBase64(const QString& text);

// Exactly 36 characters: lower-case hexadecimal in groups 8-4-4-4-12 joined by "-". Version and
// variant digits are not checked; the nil UUID passes.
bool isUuidText(const QString& text);

// isUuidText and not the nil UUID.
bool isNonNilUuidText(const QString& text);

// The nil UUID's text: isUuidText accepts it, isNonNilUuidText refuses it.
inline constexpr char kNilUuid[] = "00000000-0000-0000-0000-000000000000";

// Not empty, UTF-8 form shorter than 256 bytes, holds "@" and no NUL.
bool isEmailText(const QString& text);

}  // namespace vesk::kit
