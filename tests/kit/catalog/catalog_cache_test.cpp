// The catalogue cache files on a real temporary profile folder: what the writers store, the round
// trip of every field, the documents the readers refuse whole (another profile or version, one bad
// element), and writes that must not happen or must not harm the previous file.
#include "kit/catalog/catalog_cache.h"

#include "kit/json/json_document.h"

#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QStringList>

namespace vesk::kit {
namespace {

using windows_platform::testing::contentOf;
using windows_platform::testing::PlatformFolder;
using windows_platform::testing::writeFile;

// The id the cache is built with. The writers store it as "profileScope", and the chat list reader
// takes only a file that carries its own.
constexpr char kScope[] = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr char kCachedChat[] = "0c0c0c0c-0000-4000-8000-00000000000c";
constexpr char kAvatar[] = "0a0a0a0a-0000-4000-8000-00000000000a";

AvatarReference avatar() { return AvatarReference{QString::fromLatin1(kAvatar), 4, QStringLiteral("2026-01-01T00:00:00Z")}; }

// The values differ from empty or zero, so a field lost between writing and reading shows up in
// the comparison. readUpTo is left unset; the file does not carry it.
ChatListItem fullItem() {
    ChatListItem item;
    item.chatId = QString::fromLatin1(kCachedChat);
    item.peerNumber = QStringLiteral("4200002");
    item.peerDisplayName = QStringLiteral("Bob");
    item.peerOnline = true;
    item.peerAvatar = avatar();
    item.unreadCount = 7;
    item.lastMessageAt = QStringLiteral("2026-01-02T03:04:05.000000Z");
    item.sendDecision = ChatSendDecision{SendDecisionCode::Blocked, 2, 3};
    return item;
}

// One stored item (a valid one unless a case changes it), as the chat list writer stores it.
QByteArray storedItem() {
    // Written out by hand, so the reader is tested without relying on the writer. The cases
    // replace exact pieces of this text, so changing a member here means changing the cases that
    // look for it.
    return QByteArray("{\"conversationId\":\"") + kCachedChat +
           "\",\"decisionVersion\":3,\"lastMessageAt\":\"2026-01-02T03:04:05.000000Z\","
           "\"messageSendDecision\":\"allowed\",\"peerAvatar\":null,\"peerDisplayName\":\"Bob\","
           "\"peerOnline\":false,\"peerUserNumber\":\"4200002\",\"relationRevision\":2,\"unreadCount\":1}";
}

// The version goes in as raw JSON text without added quotes, which lets a case pass 2.0 or a
// quoted "2".
QByteArray chatListFile(const QByteArray& item, const QByteArray& version = "2", const QByteArray& scope = kScope) {
    return "{\"items\":[" + item + "],\"profileScope\":\"" + scope + "\",\"version\":" + version + "}";
}

// Without the check, a piece that is no longer in the text would leave the document valid and the
// case would test nothing. Every occurrence of the piece is replaced, not just the first.
QByteArray swapped(QByteArray text, const QByteArray& from, const QByteArray& to) {
    EXPECT_TRUE(text.contains(from)) << from.constData();
    return text.replace(from, to);
}

class CatalogCacheTest : public ::testing::Test {
protected:
    // These two go straight to the disk, past the cache, so a test can plant a file the writer
    // would not produce and see the exact bytes it did produce.
    void store(const char* name, const QByteArray& bytes) { writeFile(folder_.path(name), bytes.toStdString()); }
    std::string stored(const char* name) const { return contentOf(folder_.path(name)); }

    PlatformFolder folder_;
    // Declared after the folder because it is built from the folder's root.
    CatalogCache cache_{folder_.root(), QString::fromLatin1(kScope)};
};

TEST_F(CatalogCacheTest, EveryFieldComesBackAndTheFilesAreCompactOwnerOnlyJson) {
    // The second item covers the absent values: no avatar, no decision, a null time and an empty
    // name.
    ChatListItem plain = fullItem();
    plain.chatId = QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000cd");
    plain.peerAvatar.reset();
    plain.sendDecision.reset();
    plain.lastMessageAt = QString();
    plain.peerDisplayName = QString("");
    ASSERT_TRUE(cache_.writeChatListCache({fullItem(), plain}));
    EXPECT_EQ(cache_.readChatListCache(), (QList<ChatListItem>{fullItem(), plain}));

    const std::string text = stored(kChatListCacheName);
    // None of the names used here has a space in it, so a space could only come from the layout of
    // the JSON.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("\"profileScope\":\"0a1b2c3d-0000-4000-8000-00000000000a\""), std::string::npos);
    EXPECT_NE(text.find("\"lastMessageAt\":null"), std::string::npos);
    EXPECT_NE(text.find("\"messageSendDecision\":\"not_authorized\""), std::string::npos);
    // The last 12 characters are the quoted name (9), the colon, the digit and the closing brace.
    EXPECT_EQ(text.substr(text.size() - 12), "\"version\":2}") << "members in name order";
    struct stat status {};
    ASSERT_EQ(::stat(folder_.path(kChatListCacheName).c_str(), &status), 0);
    // The mask keeps the permission bits and drops the file type. The owner may read and write,
    // and no one else has access.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const ContactRecord contact{QStringLiteral("4200002"), QStringLiteral("Bob"), QStringLiteral("Bobby"), true,
                                PeerDecision::RequestPending, 0, 0, QString::fromLatin1(kCachedChat), avatar()};
    // The counterpart to the first contact: no chat id and no avatar, so the absent values make
    // the round trip too.
    const ContactRecord noChat{QStringLiteral("4200003"), QStringLiteral("Carol"), QString(""), false,
                               PeerDecision::AccountDeleted, 0, 0, QString(), std::nullopt};
    const ContactRequestRecord request{QStringLiteral("4200004"), QStringLiteral("Dan"), true,
                                       QStringLiteral("2026-01-02T03:04:05Z"), 0};
    const BlockedUserRecord blocked{QStringLiteral("4200005"), QStringLiteral("Eve"), QString(""),
                                    QStringLiteral("2026-01-03T00:00:00Z")};
    ASSERT_TRUE(cache_.writeContactsCache({contact, noChat}, {request}, {blocked}));
    EXPECT_EQ(cache_.readContactsCache(), (CachedContacts{{contact, noChat}, {request}, {blocked}}));

    const QList<DeletedPeerChat> deleted{
        {QString::fromLatin1(kCachedChat), QStringLiteral("4200002"), QStringLiteral("2026-01-02T03:04:05Z")},
        {QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000cd"), QStringLiteral("4200003"), QString()}};
    ASSERT_TRUE(cache_.writeDeletedPeerChats(deleted));
    EXPECT_EQ(cache_.readDeletedPeerChats(), deleted);
    // Qt treats a null and an empty string as equal, so the comparison above cannot tell them
    // apart. This check shows that the missing time comes back null.
    EXPECT_TRUE(cache_.readDeletedPeerChats().at(1).lastMessageAt.isNull());

    EXPECT_TRUE(cache_.writeChatListCache({}));
    // The reader returns an optional, so a stored empty list has a value and differs from having
    // no cache.
    EXPECT_EQ(cache_.readChatListCache(), QList<ChatListItem>{}) << "an empty list is a list";
}

TEST_F(CatalogCacheTest, AFileOfAnotherProfileOrVersionIsNoCache) {
    ASSERT_TRUE(cache_.writeChatListCache({fullItem()}));
    // The same folder and therefore the same file; only the scope differs. Refusing the file must
    // not delete it, as the next read shows.
    const CatalogCache other(folder_.root(), QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000b"));
    EXPECT_FALSE(other.readChatListCache());
    EXPECT_TRUE(cache_.readChatListCache()) << "the file stays for its own profile";

    // The older and the newer number are both refused, and so is 2.0, although it equals 2 as a
    // number: the version has to be written as a whole number.
    for (const QByteArray version : {"1", "3", "2.0", "\"2\""}) {
        store(kChatListCacheName, chatListFile(storedItem(), version));
        EXPECT_FALSE(cache_.readChatListCache()) << version.constData();
    }
    store(kChatListCacheName, swapped(chatListFile(storedItem()), "\"profileScope\":\"", "\"profileScope\":[\""));
    EXPECT_FALSE(cache_.readChatListCache());
    // Valid JSON, but an array where an object is expected.
    store(kChatListCacheName, "[]");
    EXPECT_FALSE(cache_.readChatListCache());
    EXPECT_FALSE(cache_.readContactsCache()) << "no file";
}

TEST_F(CatalogCacheTest, OneBadChatItemRefusesTheWholeList) {
    const QByteArray good = storedItem();
    // Each entry changes one thing in a valid item. Where a member is taken out, its comma goes
    // with it, so the JSON stays well formed and only the missing member can be the cause.
    const struct {
        const char* name;
        QByteArray item;
    } refused[] = {
        {"unread 2.5", swapped(good, "\"unreadCount\":1", "\"unreadCount\":2.5")},
        {"unread -1", swapped(good, "\"unreadCount\":1", "\"unreadCount\":-1")},
        {"no unread", swapped(good, ",\"unreadCount\":1", "")},
        {"revision without version", swapped(good, "\"decisionVersion\":3", "\"decisionVersion\":0")},
        {"unknown decision", swapped(good, "\"allowed\"", "\"friends\"")},
        {"time a number", swapped(good, "\"2026-01-02T03:04:05.000000Z\"", "5")},
        {"online a string", swapped(good, "\"peerOnline\":false", "\"peerOnline\":\"false\"")},
        {"number missing", swapped(good, "\"peerUserNumber\":\"4200002\",", "")},
        {"not an object", "7"},
    };
    for (const auto& entry : refused) {
        // A good item stands in front of the bad one, so a reader that kept what it had read so
        // far would return a list of one and fail here.
        store(kChatListCacheName, chatListFile(good + "," + entry.item));
        EXPECT_FALSE(cache_.readChatListCache()) << entry.name;
    }
    store(kChatListCacheName, swapped(chatListFile(good), "\"items\":[", "\"items\":{\"a\":[") + "}");
    EXPECT_FALSE(cache_.readChatListCache()) << "items not an array";
}

TEST_F(CatalogCacheTest, TolerableChatItemMembersAreReadAsTheFileSays) {
    const QByteArray good = storedItem();
    // The revision -3 is read as 0. Together with decision version 0 that means no decision, and
    // the item is kept. A revision of 2 with version 0, as in the test above, refuses the list.
    store(kChatListCacheName,
          chatListFile(swapped(swapped(good, "\"relationRevision\":2", "\"relationRevision\":-3"), "\"decisionVersion\":3",
                               "\"decisionVersion\":0")));
    std::optional<QList<ChatListItem>> read = cache_.readChatListCache();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->front().sendDecision) << "a negative revision reads as 0";

    // Revision 0 makes the avatar invalid.
    store(kChatListCacheName,
          chatListFile(swapped(good, "\"peerAvatar\":null",
                               QByteArray("\"peerAvatar\":{\"id\":\"") + kAvatar +
                                   "\",\"revision\":0,\"updatedAt\":\"2026-01-01T00:00:00Z\"}")));
    read = cache_.readChatListCache();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->front().peerAvatar) << "an unusable avatar drops only the avatar";

    // A missing time is read as null, whereas a time of the wrong type refuses the whole list.
    store(kChatListCacheName, chatListFile(swapped(good, ",\"lastMessageAt\":\"2026-01-02T03:04:05.000000Z\"", "")));
    read = cache_.readChatListCache();
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->front().lastMessageAt.isNull());

    // The stored item has just one opening brace, since its avatar is null, so the replacement
    // adds the two new members at the front and nowhere else.
    store(kChatListCacheName, chatListFile(swapped(good, "{", "{\"pinned\":true,\"draft\":{},")));
    read = cache_.readChatListCache();
    ASSERT_TRUE(read) << "members the reader does not name are ignored";
    EXPECT_EQ(read->front().sendDecision, (ChatSendDecision{SendDecisionCode::Allowed, 2, 3}));
    EXPECT_EQ(read->front().unreadCount, 1);
    EXPECT_FALSE(read->front().readUpTo);
}

TEST_F(CatalogCacheTest, AContactsFileNeedsAllThreeListsAndEveryElement) {
    // Writing three empty lists gives a valid file with pieces such as "contacts":[] that the
    // cases below can replace.
    ASSERT_TRUE(cache_.writeContactsCache({}, {}, {}));
    const QByteArray written = QByteArray::fromStdString(stored(kContactsCacheName));
    EXPECT_EQ(cache_.readContactsCache(), CachedContacts{});
    // A list that is left out is not the same as an empty one: the file is refused instead of
    // being read with no blocked users.
    store(kContactsCacheName, swapped(written, "\"blocked\":[],", ""));
    EXPECT_FALSE(cache_.readContactsCache()) << "no \"blocked\"";
    // The number 1 is not taken for true.
    store(kContactsCacheName, swapped(written, "\"incomingRequests\":[]",
                                      "\"incomingRequests\":[{\"userNumber\":\"1\",\"displayName\":\"A\","
                                      "\"online\":1,\"requestedAt\":\"x\"}]"));
    EXPECT_FALSE(cache_.readContactsCache()) << "online not a boolean";
    store(kContactsCacheName,
          swapped(written, "\"contacts\":[]",
                  "\"contacts\":[{\"userNumber\":\"1\",\"displayName\":\"A\",\"alias\":\"\",\"online\":true,"
                  "\"messageSendDecision\":\"allowed\",\"conversationId\":7,\"avatar\":null}]"));
    EXPECT_FALSE(cache_.readContactsCache()) << "chat id a number";
    // The contacts file has its own version, 3, while the chat list file is at 2. The 2 that is
    // right there is refused here.
    store(kContactsCacheName, swapped(written, "\"version\":3", "\"version\":2"));
    EXPECT_FALSE(cache_.readContactsCache());
}

// This reader returns a plain list and not an optional, so a refused file looks the same as an
// empty one. That is why the test ends by storing the unchanged bytes again and reading the
// element back.
TEST_F(CatalogCacheTest, OneBadDeletedPeerElementEmptiesTheList) {
    const QList<DeletedPeerChat> deleted{{QString::fromLatin1(kCachedChat), QStringLiteral("4200002"), QString()}};
    ASSERT_TRUE(cache_.writeDeletedPeerChats(deleted));
    const QByteArray written = QByteArray::fromStdString(stored(kDeletedPeerChatsName));
    // The bad element goes in front and the good one stays behind it, yet the good one is not
    // returned either.
    store(kDeletedPeerChatsName, swapped(written, "\"chats\":[", "\"chats\":[{\"conversationId\":\"x\"},"));
    EXPECT_EQ(cache_.readDeletedPeerChats(), QList<DeletedPeerChat>{});
    // The time may be a string or null; false is neither.
    store(kDeletedPeerChatsName, swapped(written, "\"lastMessageAt\":null", "\"lastMessageAt\":false"));
    EXPECT_EQ(cache_.readDeletedPeerChats(), QList<DeletedPeerChat>{});
    store(kDeletedPeerChatsName, written);
    EXPECT_EQ(cache_.readDeletedPeerChats(), deleted);
}

TEST_F(CatalogCacheTest, ARemovedProfileFolderIsNotRecreated) {
    // Only a path is made here, not the folder, so the cache is given a root that does not exist.
    const std::string gone = folder_.path("profile");
    const CatalogCache cache(gone, QString::fromLatin1(kScope));
    EXPECT_FALSE(cache.writeChatListCache({fullItem()}));
    EXPECT_FALSE(cache.writeContactsCache({}, {}, {}));
    EXPECT_FALSE(cache.writeDeletedPeerChats({}));
    struct stat status {};
    EXPECT_NE(::stat(gone.c_str(), &status), 0) << "nothing was created";
    // An empty root is refused as well, even for an empty list.
    EXPECT_FALSE(CatalogCache(std::string(), QString::fromLatin1(kScope)).writeChatListCache({}));
}

TEST_F(CatalogCacheTest, AFailedWriteKeepsThePreviousFile) {
    // Leaves a good file in place, whose bytes are compared again after the failed write.
    ASSERT_TRUE(cache_.writeChatListCache({fullItem()}));
    const std::string before = stored(kChatListCacheName);
    // A folder where the temporary file must go makes the next write fail (owner-only folder
    // modes do not stop a privileged test run).
    ASSERT_EQ(::mkdir(folder_.path("chat-list-cache.json.new").c_str(), 0700), 0);
    QStringList lines;
    // Qt's message handler is a plain function pointer, so the lambda cannot capture anything. The
    // static pointer is its way to the local list.
    static QStringList* captured = nullptr;
    captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (captured) captured->append(m);
    });
    // The list to write is empty and the stored one is not, so a write that got through would
    // change the file.
    EXPECT_FALSE(cache_.writeChatListCache({}));
    // The earlier handler goes back first and the pointer is cleared after it, both before the
    // local list goes out of scope. A later message can then not reach a dead list.
    qInstallMessageHandler(previous);
    captured = nullptr;
    // Exactly one line is logged, and it names neither the path nor any content.
    EXPECT_EQ(lines, QStringList{QStringLiteral("catalogue cache not written")});
    EXPECT_EQ(stored(kChatListCacheName), before);
    // The blocked folder is still there, and reading works all the same: the reader does not
    // depend on the temporary name.
    EXPECT_EQ(cache_.readChatListCache(), QList<ChatListItem>{fullItem()});
}

}  // namespace
}  // namespace vesk::kit
