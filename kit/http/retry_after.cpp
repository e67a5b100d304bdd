/*
 * Trims the value and converts it in base 10; the ok flag tells a real 0 from unreadable text.
 */
#include "kit/http/retry_after.h"

namespace vesk::kit {

std::optional<std::int64_t> parseRetryAfterSeconds(const QByteArray& value) {
    bool ok = false;
    const qlonglong seconds = value.trimmed().toLongLong(&ok, 10);
    if (!ok || seconds < 0) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

}  // namespace vesk::kit
