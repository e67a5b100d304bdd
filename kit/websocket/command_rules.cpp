/*
 * Tells whether a command may be written, how long a paced one must wait, and what its frame looks
 * like. The type sets the byte bound, and a type without a bound is refused by
 * isAdmissibleCommand. The caller owns the list of admission times and supplies the clock reading.
 */
#include "kit/websocket/command_rules.h"

#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"

#include <QUuid>

#include <algorithm>
#include <vector>

namespace vesk::kit {

std::optional<qsizetype> commandPayloadBound(const QString& type) {
    if (!accountCommandTypes().contains(type)) return std::nullopt;
    if (type == QLatin1String("message.send")) return kMaxSendCommandPayloadBytes;
    return kMaxCommandPayloadBytes;
}

bool isAdmissibleCommand(const QString& type, const QByteArray& payload) {
    const std::optional<qsizetype> bound = commandPayloadBound(type);
    // The size is compared before parsing, so an oversized payload is never parsed.
    return bound && payload.size() <= *bound && parseJsonObject(payload).has_value();
}

QString commandChatId(const QByteArray& payload) {
    const std::optional<QJsonObject> object = parseJsonObject(payload);
    if (!object) return QString();
    const std::optional<QString> chatId = readJsonText(object->value(QLatin1String("chatId")));
    if (!chatId || !isUuidText(chatId->toLower())) return QString();
    return chatId->toLower();
}

bool isPacedCommand(const QString& type) { return mutationCommandTypes().contains(type); }

std::optional<std::int64_t> commandRateDelay(const std::deque<std::int64_t>& times, std::int64_t now,
                                             qsizetype limit, std::int64_t window) {
    std::vector<std::int64_t> recent;
    for (const std::int64_t time : times) {
        if (now - time < window) recent.push_back(time);
    }
    std::sort(recent.begin(), recent.end());
    const auto count = static_cast<qsizetype>(recent.size());
    if (limit < 1 || count < limit) return std::nullopt;
    // With limit 3, window 1000, now 5000 and times 4200, 4500, 4900 and 4950, index 4 - 3 = 1
    // picks 4500 and the wait is 500; by then two remain in the window.
    return recent[static_cast<std::size_t>(count - limit)] + window - now;
}

QString newCommandRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

QString commandFrame(const QString& type, const QString& requestId, const QByteArray& payload) {
    // This arg() overload substitutes in one pass, so a "%1" inside the payload stays as it is.
    return QStringLiteral("{\"type\":\"%1\",\"requestId\":\"%2\",\"payload\":%3}")
        .arg(type, requestId, QString::fromUtf8(payload));
}

}  // namespace vesk::kit
