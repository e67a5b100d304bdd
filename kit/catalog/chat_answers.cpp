/*
 * Checks the JSON bodies that answer a chat removal and a read report, and accepts one only when
 * it names the chat that was asked about.
 */
#include "kit/catalog/chat_answers.h"

#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"

#include <QJsonObject>
#include <QJsonValue>

namespace vesk::kit {
namespace {

bool namesChat(const QJsonObject& object, const QString& chatId) {
    const QJsonValue named = object.value(QLatin1String("chatId"));
    // The received id is lower-cased but `chatId` is not, so callers must pass it in lower case.
    return named.isString() && named.toString().toLower() == chatId;
}

}  // namespace

std::optional<ChatRemovalPoint> parseChatRemoval(const QByteArray& body, const QString& chatId) {
    const std::optional<QJsonObject> object = parseJsonObject(body);
    if (!object) return std::nullopt;
    bool valid = true;
    // Both texts share one `valid` flag, tested after both are read, so a wrong type in either
    // refuses the whole answer.
    ChatRemovalPoint point{optionalJsonString(*object, QStringLiteral("removedUpToAt"), valid),
                           optionalJsonString(*object, QStringLiteral("removedUpToMessageId"), valid)};
    if (!valid || !namesChat(*object, chatId)) return std::nullopt;
    return point;
}

bool isChatReadAnswer(const QByteArray& body, const QString& chatId) {
    const std::optional<QJsonObject> object = parseJsonObject(body);
    return object && namesChat(*object, chatId) &&
           readJsonNonNegativeInteger(object->value(QLatin1String("unreadCount"))).has_value();
}

}  // namespace vesk::kit
