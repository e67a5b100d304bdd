// The catalogue cache files over arbitrary stored bytes, read as each of the three files.
// Properties: a document is taken only with its own version and profile; whatever the readers
// take is written back by the writers and reads back the same (all or nothing, no half lists);
// a taken avatar has the form parseCachedAvatar demands; nothing throws.
#include "fuzz_check.h"
#include "kit/catalog/catalog_cache.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_readers.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

namespace {

const QString kScope = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a");

// The stored form of `document` as the file layer writes it.
QByteArray storedBytes(QJsonObject document, int version) {
    document.insert(QLatin1String("version"), version);
    document.insert(QLatin1String("profileScope"), kScope);
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

void checkAvatar(const std::optional<AvatarReference>& avatar) {
    if (avatar) FUZZ_CHECK(isUuidText(avatar->avatarId) && avatar->avatarRevision >= 1 && isTimestampText(avatar->avatarUpdatedAt));
}

// Texts Qt took from \u escapes may hold lone surrogates, which no UTF-8 writer keeps.
bool writable(const QByteArray& bytes) { return QString::fromUtf8(bytes).isValidUtf16() && !bytes.contains("\\u"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const std::optional<QJsonObject> document = checkedCacheDocument(bytes, kChatListCacheVersion, kScope)) {
        FUZZ_CHECK(!checkedCacheDocument(bytes, kContactsCacheVersion, kScope));
        FUZZ_CHECK(!checkedCacheDocument(bytes, kChatListCacheVersion, QStringLiteral("other")));
        if (const std::optional<QList<ChatListItem>> items = readChatListObject(*document)) {
            for (const ChatListItem& item : *items) {
                FUZZ_CHECK(item.unreadCount >= 0 && !item.readUpTo);
                if (item.sendDecision) FUZZ_CHECK(item.sendDecision->relationRevision > 0 && item.sendDecision->decisionVersion > 0);
                checkAvatar(item.peerAvatar);
            }
            const std::optional<QJsonObject> again =
                checkedCacheDocument(storedBytes(chatListCacheObject(*items), kChatListCacheVersion), kChatListCacheVersion, kScope);
            FUZZ_CHECK(again);
            const std::optional<QList<ChatListItem>> reread = readChatListObject(*again);
            FUZZ_CHECK(reread && reread->size() == items->size());
            if (writable(bytes)) FUZZ_CHECK(*reread == *items);
        }
    }

    if (const std::optional<QJsonObject> document = checkedCacheDocument(bytes, kContactsCacheVersion, kScope)) {
        if (const std::optional<CachedContacts> lists = readContactsObject(*document)) {
            for (const ContactRecord& contact : lists->contacts) {
                FUZZ_CHECK(contact.relationRevision == 0 && contact.decisionVersion == 0);
                checkAvatar(contact.avatar);
            }
            const std::optional<QJsonObject> again = checkedCacheDocument(
                storedBytes(contactsCacheObject(lists->contacts, lists->incomingRequests, lists->blocked),
                            kContactsCacheVersion),
                kContactsCacheVersion, kScope);
            FUZZ_CHECK(again);
            const std::optional<CachedContacts> reread = readContactsObject(*again);
            FUZZ_CHECK(reread && reread->contacts.size() == lists->contacts.size() &&
                       reread->incomingRequests.size() == lists->incomingRequests.size() &&
                       reread->blocked.size() == lists->blocked.size());
            if (writable(bytes)) FUZZ_CHECK(*reread == *lists);
        }
    }

    if (const std::optional<QJsonObject> document = checkedCacheDocument(bytes, kDeletedPeerChatsVersion, kScope)) {
        const QList<DeletedPeerChat> chats = readDeletedPeerChatsObject(*document);
        const std::optional<QJsonObject> again = checkedCacheDocument(
            storedBytes(deletedPeerChatsObject(chats), kDeletedPeerChatsVersion), kDeletedPeerChatsVersion, kScope);
        FUZZ_CHECK(again);
        const QList<DeletedPeerChat> reread = readDeletedPeerChatsObject(*again);
        FUZZ_CHECK(reread.size() == chats.size());
        if (writable(bytes)) FUZZ_CHECK(reread == chats);
    }
    return 0;
}
