// The profile answer over arbitrary bytes (the body of a 200 to GET or PATCH "v1/me/profile").
// Properties: a taken profile passes validateProfileObject, has a display name that is not blank
// and an age, when given, from 0 to 130; without its display name it is refused; nothing throws.
#include "fuzz_check.h"
#include "kit/account/profile_client.h"
#include "kit/json/json_readers.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QJsonObject> profile = parseProfileAnswer(body);
    if (!profile) return 0;

    FUZZ_CHECK(validateProfileObject(*profile));
    const QJsonValue name = profile->value(QStringLiteral("displayName"));
    FUZZ_CHECK(name.isString() && !name.toString().trimmed().isEmpty());
    FUZZ_CHECK(profileTextFits(name.toString(), kProfileNameBound));
    const QJsonValue age = profile->value(QStringLiteral("age"));
    if (!age.isUndefined() && !age.isNull()) {
        const std::optional<std::int64_t> years = readJsonInteger(age);
        FUZZ_CHECK(years && *years >= 0 && *years <= kProfileYearsBack);
    }
    QJsonObject nameless = *profile;
    nameless.remove(QStringLiteral("displayName"));
    FUZZ_CHECK(!validateProfileObject(nameless));
    return 0;
}
