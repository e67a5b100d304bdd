// ChatCatalog: the chat list as the interface shows it. It merges the service's list with what the
// local runtime knows (read points, unread counts, removal records, stored send decisions, the
// newest items and the times of revoked messages), keeps the chats of deleted peers that the
// service no longer lists, and caches the list per profile.
//
// Contract:
// - Session thread only; runtime calls are synchronous, REST calls go through the session's
//   ChatClient (one list fetch or removal at a time: a second one meanwhile ends with Busy).
// - Every operation takes a LocalRuntime at its start and calls the runtime only with its
//   generation. After every suspension it asks isCurrent; a runtime closed or replaced meanwhile
//   ends the operation without a value (or, for removeChat after the service's removal, without a
//   list) and nothing further is written to the runtime or the cache files.
// - A failed refresh writes no file and adopts nothing, so the cache stays the last good copy. A
//   failed cache write only makes cacheCurrent false.
// - removeChat answers a value whenever the service's removal succeeded, or the presumed removal
//   of a deleted peer's chat was recorded; the list then comes from a refresh and is absent when
//   the runtime changed or the refresh gave none. Its failures are: {Local} without a runtime at
//   the start, {LocalRemoval} when a deleted peer's removal cannot be recorded, and
//   {ChatRequest, failure} when the service's removal failed.
// - Log lines (network log, once per occurrence, never ending the operation): "send decision not
//   adopted source=%1 outcome=%2 version=%3", "server read point refused", "chat read failed",
//   "chat removal not retired", "chat removal not presumed", "chat removal not recorded".
//
// The catalogue holds no state between calls; the session owns it for its whole life, and the
// contact catalogue borrows its decision adoption.
#pragma once

#include "kit/catalog/catalog_environment.h"
#include "kit/catalog/catalog_result.h"
#include "kit/catalog/chat_client.h"
#include "kit/catalog/chat_list_item.h"
#include "kit/catalog/contact_records.h"
#include "kit/catalog/peer_decision.h"
#include "kit/coroutine/task.h"
#include "kit/json/avatar_reference.h"
#include "kit/runtime/chat_summaries.h"
#include "kit/runtime/local_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::kit {

// One row of the chat list.
struct ChatSummary {
    QString chatId;
    QString peerNumber;
    QString peerDisplayName;
    bool peerOnline = false;
    std::optional<AvatarReference> peerAvatar;
    // The runtime's unread count when the chat's history and its count could be read; the
    // service's count otherwise.
    std::int64_t unreadCount = 0;
    QString lastMessageAt;
    // The item's send decision; NotAuthorized without one.
    PeerDecision decision = PeerDecision::NotAuthorized;
    // The newest item of the chat's local history; absent when it is empty or could not be read.
    std::optional<LocalItem> latestItem;
    // The created time of the chat's newest message this device knows as revoked, when it is not
    // older than latestItem (any, without one); empty when there is none or it could not be read.
    // A last-message time not after it is that revoked message's, or older.
    QString revokedAt;

    friend bool operator==(const ChatSummary&, const ChatSummary&) = default;
};

// What the runtime alone says of one chat (localSummaries).
struct ChatLocalSummary {
    std::optional<LocalItem> latestItem;      // absent for an empty history
    std::optional<std::int64_t> unreadCount;  // absent when the count could not be read
    QString revokedAt;                        // as ChatSummary::revokedAt

    friend bool operator==(const ChatLocalSummary&, const ChatLocalSummary&) = default;
};

// What keepDeletedPeerChats found among the candidates.
struct DeletedPeerMerge {
    QList<DeletedPeerChat> kept;       // to remember in "deleted-peer-chats.json"
    QList<ChatListItem> restored;      // chats whose peer account is deleted, shown again
};

struct ChatCatalogSnapshot {
    // The summaries; always present from refresh, absent from removeChat when the runtime changed
    // or its refresh gave none.
    std::optional<QList<ChatSummary>> chats;
    // True when no cache is configured or both files were written by this operation.
    bool cacheCurrent = false;
};

class ChatCatalog {
public:
    // `client` is the session's and outlives the catalogue.
    ChatCatalog(ChatClient* client, CatalogEnvironment environment);

    Task<CatalogResult<ChatCatalogSnapshot>> refresh();
    // The outer value is absent without a runtime or when the summaries cannot be built; the
    // inner list without a cache or a readable chat list file.
    CatalogResult<std::optional<QList<ChatSummary>>> cachedChats();
    // The latest local item and unread count of each chat (repeats read once); a chat whose history
    // cannot be read gets no entry. No value without a runtime or when it changed meanwhile.
    CatalogResult<QHash<QString, ChatLocalSummary>> localSummaries(const QList<QString>& chatIds);
    Task<CatalogResult<ChatCatalogSnapshot>> removeChat(QString chatId);
    // Writes the decisions into the runtime, kDecisionWritesPerCall a call; each one not adopted is
    // logged under `source` ("chats", "contacts") in order. Nothing happens when `runtime` is no
    // longer current.
    void adoptSendDecisions(const LocalRuntime& runtime, const QList<ChatDecisionEntry>& records,
                            const QString& source);

private:
    DeletedPeerMerge keepDeletedPeerChats(const LocalRuntime& runtime, const QList<DeletedPeerChat>& candidates,
                                          const QList<ChatListItem>& chats);
    // None when the runtime changed meanwhile. `removedChats`, when given, receives the chats
    // among `items` the runtime records as removed, as read for the summaries.
    std::optional<QList<ChatSummary>> summarizeChats(const LocalRuntime& runtime, const QList<ChatListItem>& items,
                                                     bool skipRemoved, QSet<QString>* removedChats = nullptr);
    // The runtime's state of each chat, in order, read kChatSummariesPerCall chats a call: none when
    // the runtime is gone or replaced. A chat whose id is not a lower-case UUID, or whose call
    // failed otherwise, reads as nothing known (its item not read).
    std::optional<std::vector<LocalChatState>> readChatStates(const LocalRuntime& runtime,
                                                              const QList<QString>& chatIds);
    // Records the server's read points, kReadPointsPerCall a call; "server read point refused" once
    // for each point not recorded, in order.
    void recordServerReadPoints(const LocalRuntime& runtime, const std::vector<ConversationReadPoint>& points);
    // "chat read failed" once for each chat whose newest item was not read, in order.
    static void logUnreadChats(const std::vector<LocalChatState>& states);
    // Whether the runtime records the chat as removed (false when it cannot say).
    bool isRemoved(const LocalRuntime& runtime, const QString& chatId);
    const CatalogCache* cache() const;

    ChatClient* client_;
    CatalogEnvironment environment_;
};

}  // namespace vesk::kit
