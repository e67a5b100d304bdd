// The chat client's answers over arbitrary bytes: the list, a removal and a read report.
// Properties: a taken list holds only items of the right form (lower-case UUID chat ids and read
// points, canonical peer numbers, short names, unread counts of 0 or more, RFC 3339 times, counters
// of at least 1) and repeats no chat id and no peer number; a removal or read answer is taken only
// when it names the chat asked about, in any letter case; nothing throws.
#include "fuzz_check.h"
#include "kit/catalog/chat_answers.h"
#include "kit/catalog/chat_list_item.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_readers.h"

#include <QLoggingCategory>
#include <QSet>

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

namespace {

const QString kChat = QStringLiteral("0c0c0c0c-0000-4000-8000-00000000000c");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // An unknown decision writes a network-log line; the run does not need them.
    QLoggingCategory::setFilterRules(QStringLiteral("vesk.net.info=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const std::optional<QList<ChatListItem>> chats = parseChatList(bytes)) {
        QSet<QString> chatIds;
        QSet<QString> numbers;
        for (const ChatListItem& item : *chats) {
            FUZZ_CHECK(isUuidText(item.chatId));
            FUZZ_CHECK(isCanonicalDecimal(item.peerNumber));
            FUZZ_CHECK(isShortText(item.peerDisplayName));
            FUZZ_CHECK(item.unreadCount >= 0);
            FUZZ_CHECK(item.lastMessageAt.isNull() || parseRfc3339(item.lastMessageAt));
            if (item.readUpTo) FUZZ_CHECK(isUuidText(item.readUpTo->messageId) && parseRfc3339(item.readUpTo->at));
            if (item.sendDecision) {
                FUZZ_CHECK(item.sendDecision->relationRevision >= 1 && item.sendDecision->decisionVersion >= 1);
            }
            if (item.peerAvatar) FUZZ_CHECK(isUuidText(item.peerAvatar->avatarId) && item.peerAvatar->avatarRevision >= 1);
            chatIds.insert(item.chatId);
            numbers.insert(item.peerNumber);
        }
        FUZZ_CHECK(chatIds.size() == chats->size() && numbers.size() == chats->size());
    }

    const bool removalTaken = parseChatRemoval(bytes, kChat).has_value();
    const bool readTaken = isChatReadAnswer(bytes, kChat);
    if (removalTaken || readTaken) {
        // Both name the chat; an answer for another chat is never taken.
        FUZZ_CHECK(!parseChatRemoval(bytes, QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000cd")));
        FUZZ_CHECK(!isChatReadAnswer(bytes, QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000cd")));
    }
    return 0;
}
