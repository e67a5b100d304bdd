#include "kit/websocket/server_frame.h"

#include "kit/http/value_checks.h"
#include "kit/json/json_readers.h"

#include <limits>

namespace vesk::kit {

std::optional<QString> readUuidField(const QJsonObject& object, const QString& name) {
    std::optional<QString> text = readJsonText(object.value(name));
    if (!text || !isUuidText(*text)) return std::nullopt;
    return text;
}

std::optional<std::uint32_t> readUnsigned32(const QJsonValue& value) {
    const std::optional<std::int64_t> number = readJsonPositiveInteger(value);
    if (!number || *number > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

}  // namespace vesk::kit
