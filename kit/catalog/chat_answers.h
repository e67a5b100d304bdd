// The small answers of the chat calls: what a removal answered and whether a read report was
// taken. Pure; the bodies are service bytes.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk::kit {

// What a removal answered; either text is null when the answer left it out or sent null.
struct ChatRemovalPoint {
    QString removedUpToAt;
    QString removedUpToMessageId;
};

// A JSON object whose "chatId" is a string that lower-cases to `chatId`, and whose
// "removedUpToAt" and "removedUpToMessageId" are absent, null (null texts) or strings (kept as
// received, form unchecked).
std::optional<ChatRemovalPoint> parseChatRemoval(const QByteArray& body, const QString& chatId);

// A JSON object whose "chatId" is a string that lower-cases to `chatId` and whose "unreadCount"
// is a JSON integer of at least 0.
bool isChatReadAnswer(const QByteArray& body, const QString& chatId);

}  // namespace vesk::kit
