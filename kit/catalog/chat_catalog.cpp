/*
 * Builds the chat list by joining the service's answer with what the local runtime holds. A
 * refresh fetches the list, adds back chats of deleted peers, hands the server's read points to
 * the runtime before reading its unread counts, writes the two cache files, and only then stores
 * send decisions and retires removals. cachedChats builds its list from the files without a
 * request, and removeChat ends by running a refresh. The private helpers get the LocalRuntime
 * their operation began with, so one pass does not mix two generations.
 */
#include "kit/catalog/chat_catalog.h"

#include "kit/catalog/peer_decision.h"
#include "kit/http/value_checks.h"
#include "kit/network/net_log.h"
#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/live_events.h"
#include "kit/runtime/relation_decision.h"
#include "kit/runtime/runtime.h"

#include <vesk/runtime.h>

#include <QSet>

#include <algorithm>
#include <utility>

namespace vesk::kit {
namespace {

// The runtime is gone or replaced: the caller stops instead of reading on.
bool runtimeGone(const RuntimeFailure& failure) {
    // After any other kind of failure readChatStates goes on with its next page.
    return failure.kind == RuntimeFailureKind::StaleGeneration || failure.kind == RuntimeFailureKind::NoRuntime;
}

// The stored decision of a chat whose peer account is deleted, or none.
std::optional<ChatSendDecision> deletedPeerDecision(const LocalRuntime& runtime, const QString& chatId) {
    const RuntimeResult<DirectRelationDecisionRead> read =
        runtime.runtime->readDirectRelationDecision(chatId, runtime.generation);
    // A failed read, a missing record and any other decision code all give none, so a chat the
    // runtime cannot speak for is not treated as a deleted peer's.
    if (!read.value || read.value->outcome != static_cast<std::int32_t>(DecisionReadOutcome::Found) ||
        read.value->decision != numberOf(SendDecisionCode::AccountDeleted)) {
        return std::nullopt;
    }
    return ChatSendDecision{SendDecisionCode::AccountDeleted, read.value->relationRevision,
                            read.value->decisionVersion};
}

// Calls `call(first, end)` for each run of at most `perCall` of the `count` entries, in order: the
// runtime's batched entries take that many a call.
template <typename Call>
void inRunsOf(std::size_t perCall, std::size_t count, const Call& call) {
    // With perCall 2 and count 5 the calls get (0, 2), (2, 4) and (4, 5). A count of 0 makes no
    // call; perCall must be above 0, or the loop would not advance.
    for (std::size_t first = 0; first < count; first += perCall) call(first, std::min(count, first + perCall));
}

// Uses up `state`: its latest item is moved out, so the caller must have taken whatever else it
// needs from there first.
ChatSummary summaryOf(const ChatListItem& item, std::int64_t unreadCount, LocalChatState&& state) {
    return ChatSummary{item.chatId,
                       item.peerNumber,
                       item.peerDisplayName,
                       item.peerOnline,
                       item.peerAvatar,
                       unreadCount,
                       item.lastMessageAt,
                       item.sendDecision ? peerDecisionFromCode(item.sendDecision->code) : PeerDecision::NotAuthorized,
                       std::move(state.latestItem),
                       state.revokedAt.value_or(QString())};
}

}  // namespace

ChatCatalog::ChatCatalog(ChatClient* client, CatalogEnvironment environment)
    : client_(client), environment_(std::move(environment)) {}

// May be null, so callers test it before use; without a cache refresh skips the files and
// cachedChats answers an absent list.
const CatalogCache* ChatCatalog::cache() const { return environment_.cache(); }

Task<CatalogResult<ChatCatalogSnapshot>> ChatCatalog::refresh() {
    using Result = CatalogResult<ChatCatalogSnapshot>;
    const std::optional<LocalRuntime> runtime = environment_.localRuntime(true);
    if (!runtime) co_return Result::failed();

    Task<ChatListResult> fetch = fetchChats(*client_);
    ChatListResult fetched = co_await fetch;
    if (!fetched.chats) {
        // With UnusableToken no request was sent, so there was no 401 for deviceAuthorizedRequest
        // to report; it is reported here instead.
        if (fetched.failure == ChatFailure::UnusableToken) environment_.reportUnauthorized();
        co_return Result::failed(chatRequestFailure(fetched.failure));
    }
    // This check comes before the first file write, so an answer that outlived its runtime leaves
    // both cache files as they were.
    if (!environment_.isCurrent(*runtime)) co_return Result::failed();
    const QList<ChatListItem>& chats = *fetched.chats;

    // The chats of the last list and those remembered earlier may belong to deleted peers.
    QList<DeletedPeerChat> candidates;
    if (const CatalogCache* files = cache()) {
        // The previous list must be read before writeChatListCache replaces it below: a chat the
        // service has just stopped listing is still found there.
        if (const std::optional<QList<ChatListItem>> cached = files->readChatListCache()) {
            for (const ChatListItem& item : *cached) {
                candidates.append(DeletedPeerChat{item.chatId, item.peerNumber, item.lastMessageAt});
            }
        }
        // Appended after the cached list, so for a chat found in both the cached entry comes
        // first, and keepDeletedPeerChats takes the first one it meets.
        candidates.append(files->readDeletedPeerChats());
    }
    const DeletedPeerMerge merge = keepDeletedPeerChats(*runtime, candidates, chats);
    if (!environment_.isCurrent(*runtime)) co_return Result::failed();

    bool deletedWritten = true;
    if (const CatalogCache* files = cache()) deletedWritten = files->writeDeletedPeerChats(merge.kept);

    QSet<QString> removedChats;
    // Removed chats stay in the list here, since the service lists them again; `removedChats`
    // collects them for the retirement at the end.
    std::optional<QList<ChatSummary>> summaries =
        summarizeChats(*runtime, chats + merge.restored, false, &removedChats);
    if (!summaries) co_return Result::failed();

    bool cacheCurrent = deletedWritten;
    // When the deleted-peer file could not be written, the old chat list is left in place, because
    // the next refresh can still draw the same candidates from it.
    if (deletedWritten) {
        // The restored chats are not written here; cachedChats adds them again from the
        // deleted-peer file.
        if (const CatalogCache* files = cache()) cacheCurrent = files->writeChatListCache(chats);
    }

    QList<ChatDecisionEntry> decisions;
    // Restored chats are left out because their decision was read from the runtime in the first
    // place. An item without a decision writes nothing, so whatever the runtime has stored stays.
    for (const ChatListItem& item : chats) {
        if (!item.sendDecision) continue;
        decisions.append(ChatDecisionEntry{item.chatId, item.sendDecision->code, item.sendDecision->relationRevision,
                                           item.sendDecision->decisionVersion});
    }
    adoptSendDecisions(*runtime, decisions, QStringLiteral("chats"));

    // A chat the service lists again is no longer removed once its last message is newer.
    for (const ChatListItem& item : chats) {
        if (!removedChats.contains(item.chatId)) continue;
        // A truthy answer means the removal was not retired. The list is already built, so this is
        // logged and the loop goes on with the next chat.
        if (runtime->runtime->retireConversationRemoval(item.chatId, item.lastMessageAt, runtime->generation)) {
            netLog(QStringLiteral("chat removal not retired"));
        }
    }
    co_return Result::success(ChatCatalogSnapshot{std::move(summaries), cacheCurrent});
}

CatalogResult<std::optional<QList<ChatSummary>>> ChatCatalog::cachedChats() {
    using Result = CatalogResult<std::optional<QList<ChatSummary>>>;
    const std::optional<LocalRuntime> runtime = environment_.localRuntime(false);
    if (!runtime) return Result::failed();
    const CatalogCache* files = cache();
    if (!files) return Result::success(std::nullopt);
    const std::optional<QList<ChatListItem>> cached = files->readChatListCache();
    if (!cached) return Result::success(std::nullopt);

    // The cached list is the base here, so its chats count as listed and the remembered ones can
    // only add to them. `merge.kept` is not used, as this operation writes no file.
    const DeletedPeerMerge merge = keepDeletedPeerChats(*runtime, files->readDeletedPeerChats(), *cached);
    // The cached list may be older than a removal recorded on this device, so removed chats are
    // left out, unlike in refresh.
    std::optional<QList<ChatSummary>> summaries = summarizeChats(*runtime, *cached + merge.restored, true);
    if (!summaries) return Result::failed();
    return Result::success(std::move(summaries));
}

Task<CatalogResult<ChatCatalogSnapshot>> ChatCatalog::removeChat(QString chatId) {
    using Result = CatalogResult<ChatCatalogSnapshot>;
    const std::optional<LocalRuntime> runtime = environment_.localRuntime(true);
    if (!runtime) co_return Result::failed();

    // Chooses the path: with a stored AccountDeleted decision no request is sent and the local
    // record has to succeed; otherwise the service's answer decides and a failed local record is
    // only logged.
    const bool peerDeleted = deletedPeerDecision(*runtime, chatId).has_value();
    // Holds a failure when the removal could not be recorded and is empty on success.
    const std::optional<RuntimeFailure> presumed =
        runtime->runtime->presumeConversationRemoval(chatId, runtime->generation);
    if (peerDeleted) {
        // The service no longer serves the chat: the local record is the whole removal.
        if (presumed) co_return Result::failed(kLocalRemovalFailure);
    } else {
        if (presumed) netLog(QStringLiteral("chat removal not presumed"));
        // The `kit::` is needed: inside the class a plain removeChat would name this member, not
        // the request function.
        Task<ChatRemovalResult> request = kit::removeChat(*client_, chatId);
        const ChatRemovalResult removal = co_await request;
        if (!removal.removal) co_return Result::failed(chatRequestFailure(removal.failure));
        if (!environment_.isCurrent(*runtime)) co_return Result::success(ChatCatalogSnapshot{});
        // Without a removedUpToAt there is no point to record, so the runtime keeps what
        // presumeConversationRemoval left. As above, a truthy answer means failure.
        if (!removal.removal->removedUpToAt.isEmpty() &&
            runtime->runtime->recordConversationRemoval(chatId, removal.removal->removedUpToAt,
                                                        removal.removal->removedUpToMessageId, runtime->generation)) {
            netLog(QStringLiteral("chat removal not recorded"));
        }
    }
    if (!environment_.isCurrent(*runtime)) co_return Result::success(ChatCatalogSnapshot{});

    // The removal stands whatever the refresh answers; only its list is passed on.
    Task<Result> refreshed = refresh();
    // refresh takes whichever runtime is current when it starts, which is why the check above
    // comes first: the list must not come from a runtime other than the one this removal began
    // with.
    Result after = co_await refreshed;
    // A refresh that failed, with Busy for example, still gives a success without a list.
    if (!after.value) co_return Result::success(ChatCatalogSnapshot{});
    co_return Result::success(std::move(*after.value));
}

void ChatCatalog::adoptSendDecisions(const LocalRuntime& runtime, const QList<ChatDecisionEntry>& records,
                                     const QString& source) {
    if (!environment_.isCurrent(runtime)) return;
    const QString userId = QString::fromUtf8(runtime.runtime->localUserId());
    inRunsOf(kDecisionWritesPerCall, static_cast<std::size_t>(records.size()), [&](std::size_t first, std::size_t end) {
        std::vector<SendDecisionWrite> writes;
        writes.reserve(end - first);
        for (std::size_t index = first; index < end; ++index) {
            const ChatDecisionEntry& record = records[static_cast<qsizetype>(index)];
            writes.push_back(SendDecisionWrite{record.conversationId,
                                               SendDecision{static_cast<std::int32_t>(numberOf(record.code)),
                                                            static_cast<std::uint64_t>(record.relationRevision),
                                                            static_cast<std::uint64_t>(record.decisionVersion)}});
        }
        const RuntimeResult<std::vector<std::uint32_t>> written =
            runtime.runtime->writeDirectRelationDecisions(writes, userId, runtime.deviceId, runtime.generation);
        for (std::size_t index = first; index < end; ++index) {
            const std::size_t slot = index - first;
            // The statuses are matched by position within this run: if it starts at record 50,
            // record 53 has slot 3. A failed call, or an answer with too few entries, counts as
            // WRITE_FAILED, so the records it leaves out are logged too.
            const std::uint32_t status = written.value && slot < written.value->size()
                                             ? (*written.value)[slot]
                                             : static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_FAILED);
            // STORED and SAME both count as adopted; a record with any other status is logged and
            // the rest still go on.
            if (status == static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_STORED) ||
                status == static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_SAME)) {
                continue;
            }
            netLog(QStringLiteral("send decision not adopted source=%1 outcome=%2 version=%3")
                       .arg(source)
                       .arg(status)
                       .arg(records[static_cast<qsizetype>(index)].decisionVersion));
        }
    });
}

// Sorts the candidates the service does not list. With chats {A} and candidates {A, B, C, B}, A is
// skipped as listed and the second B as already seen; if the runtime has C as removed, `kept` is
// {B}, and `restored` holds B only if its stored decision is AccountDeleted.
DeletedPeerMerge ChatCatalog::keepDeletedPeerChats(const LocalRuntime& runtime,
                                                   const QList<DeletedPeerChat>& candidates,
                                                   const QList<ChatListItem>& chats) {
    DeletedPeerMerge merge;
    if (candidates.isEmpty()) return merge;
    QSet<QString> seen;
    seen.reserve(chats.size() + candidates.size());
    for (const ChatListItem& item : chats) seen.insert(item.chatId);
    for (const DeletedPeerChat& candidate : candidates) {
        if (seen.contains(candidate.chatId)) continue;
        // Marked before the runtime is asked, so a repeated id costs no second read, even when the
        // first was removed.
        seen.insert(candidate.chatId);
        // isRemoved answers false when the runtime cannot say, so a failed read keeps the
        // candidate instead of forgetting it.
        if (isRemoved(runtime, candidate.chatId)) continue;
        // Kept even without a stored AccountDeleted decision, so that the chat can still be
        // restored by a later pass once that decision is there.
        merge.kept.append(candidate);
        if (const std::optional<ChatSendDecision> decision = deletedPeerDecision(runtime, candidate.chatId)) {
            // A candidate carries just the id, number and last message time; the other fields stay
            // at ChatListItem's defaults.
            ChatListItem restored;
            restored.chatId = candidate.chatId;
            restored.peerNumber = candidate.peerNumber;
            restored.lastMessageAt = candidate.lastMessageAt;
            restored.sendDecision = decision;
            merge.restored.append(std::move(restored));
        }
    }
    return merge;
}

std::optional<QList<ChatSummary>> ChatCatalog::summarizeChats(const LocalRuntime& runtime,
                                                              const QList<ChatListItem>& items, bool skipRemoved,
                                                              QSet<QString>* removedChats) {
    if (!environment_.isCurrent(runtime)) return std::nullopt;
    // Points into `items`, which is not changed here; a temporary list passed by the caller lives
    // until this call returns.
    QList<const ChatListItem*> kept;
    kept.reserve(items.size());
    std::vector<LocalChatState> states;
    // With skipRemoved the states are read first, so that the read points of removed chats are not
    // recorded. Otherwise a single read after the recording is enough.
    if (skipRemoved) {
        QList<QString> ids;
        ids.reserve(items.size());
        for (const ChatListItem& item : items) ids.append(item.chatId);
        std::optional<std::vector<LocalChatState>> all = readChatStates(runtime, ids);
        if (!all) return std::nullopt;
        for (qsizetype index = 0; index < items.size(); ++index) {
            LocalChatState& state = (*all)[static_cast<std::size_t>(index)];
            if (state.removed) continue;
            kept.append(&items[index]);
            // Grows in step with `kept`, because the last loop pairs the two by index.
            states.push_back(std::move(state));
        }
    } else {
        for (const ChatListItem& item : items) kept.append(&item);
    }
    std::vector<ConversationReadPoint> points;
    for (const ChatListItem* item : kept) {
        if (!item->readUpTo) continue;
        points.push_back(ConversationReadPoint{item->chatId, item->readUpTo->at, item->readUpTo->messageId});
    }
    recordServerReadPoints(runtime, points);
    // The unread counts follow the read points just recorded: the kept chats are read after them.
    if (!skipRemoved || !points.empty()) {
        // Left out when skipRemoved has read the states above and no read point was sent, since
        // nothing here has changed the counts since then.
        QList<QString> keptIds;
        keptIds.reserve(kept.size());
        for (const ChatListItem* item : kept) keptIds.append(item->chatId);
        std::optional<std::vector<LocalChatState>> read = readChatStates(runtime, keptIds);
        if (!read) return std::nullopt;
        states = std::move(*read);
    }
    logUnreadChats(states);
    QList<ChatSummary> summaries;
    summaries.reserve(kept.size());
    for (qsizetype index = 0; index < kept.size(); ++index) {
        LocalChatState& state = states[static_cast<std::size_t>(index)];
        const ChatListItem& item = *kept[index];
        if (removedChats && state.removed) removedChats->insert(item.chatId);
        // If the service says 4 and the runtime 1, the row shows 1; if the newest item could not
        // be read, it shows 4. The optional is tested, not its number, so a runtime count of 0
        // also wins over the service's.
        const std::int64_t unreadCount = state.itemRead && state.unreadCount ? *state.unreadCount : item.unreadCount;
        summaries.append(summaryOf(item, unreadCount, std::move(state)));
    }
    // Catches a runtime that changed while the rows were built; recordServerReadPoints alone would
    // only log its refused calls.
    if (!environment_.isCurrent(runtime)) return std::nullopt;
    return summaries;
}

CatalogResult<QHash<QString, ChatLocalSummary>> ChatCatalog::localSummaries(const QList<QString>& chatIds) {
    using Result = CatalogResult<QHash<QString, ChatLocalSummary>>;
    const std::optional<LocalRuntime> runtime = environment_.localRuntime(false);
    if (!runtime) return Result::failed();
    // Repeats are dropped in order of first appearance: {A, B, A} becomes {A, B}, and the states
    // read below line up with this list, not with `chatIds`.
    QList<QString> unique;
    QSet<QString> seen;
    for (const QString& chatId : chatIds) {
        if (seen.contains(chatId)) continue;
        seen.insert(chatId);
        unique.append(chatId);
    }
    std::optional<std::vector<LocalChatState>> states = readChatStates(*runtime, unique);
    if (!states) return Result::failed();
    logUnreadChats(*states);
    QHash<QString, ChatLocalSummary> summaries;
    for (qsizetype index = 0; index < unique.size(); ++index) {
        LocalChatState& state = (*states)[static_cast<std::size_t>(index)];
        // Leaving the entry out lets the caller tell an unreadable chat from one with an empty
        // history, which has an entry without a latest item.
        if (!state.itemRead) continue;
        summaries.insert(unique[index], ChatLocalSummary{std::move(state.latestItem), state.unreadCount,
                                                         state.revokedAt.value_or(QString())});
    }
    if (!environment_.isCurrent(*runtime)) return Result::failed();
    return Result::success(std::move(summaries));
}

std::optional<std::vector<LocalChatState>> ChatCatalog::readChatStates(const LocalRuntime& runtime,
                                                                       const QList<QString>& chatIds) {
    // One default state for each id is made up front, so ids that are skipped or whose call fails
    // still hold their place and the answer matches `chatIds` in length and order.
    std::vector<LocalChatState> states(static_cast<std::size_t>(chatIds.size()));
    QList<QString> page;
    // The index in `chatIds` of each id in `page`. Skipped ids leave gaps: if the second of three
    // is refused, this holds {0, 2}, and the second answer of the call goes to states[2].
    std::vector<std::size_t> positions;
    // False when the runtime is gone; a call failing otherwise leaves its chats unread.
    const auto readPage = [&]() {
        if (page.isEmpty()) return true;
        RuntimeResult<std::vector<LocalChatState>> read = runtime.runtime->readChatSummaries(page, runtime.generation);
        // An answer of another length cannot be paired with the ids, so its chats stay unread, as
        // after a failed call.
        if (read.value && read.value->size() == positions.size()) {
            for (std::size_t index = 0; index < positions.size(); ++index) {
                states[positions[index]] = std::move((*read.value)[index]);
            }
        } else if (!read.value && runtimeGone(read.failure)) {
            return false;
        }
        // Cleared after a failed call as well; otherwise the next page would carry these ids again
        // and outgrow the limit.
        page.clear();
        positions.clear();
        return true;
    };
    for (qsizetype index = 0; index < chatIds.size(); ++index) {
        // Another form of id is refused by the runtime's checks, as its own page read was.
        if (!isUuidText(chatIds[index])) continue;
        page.append(chatIds[index]);
        positions.push_back(static_cast<std::size_t>(index));
        // The page grows by one and is emptied at the limit, so testing for equality is enough. If
        // the limit were 50, 120 usable ids would be read as 50, 50 and, by the call after the
        // loop, 20.
        if (static_cast<std::uint64_t>(page.size()) == kChatSummariesPerCall && !readPage()) return std::nullopt;
    }
    // Reads the last, partly filled page; an empty one returns true without calling the runtime.
    if (!readPage()) return std::nullopt;
    return states;
}

void ChatCatalog::recordServerReadPoints(const LocalRuntime& runtime,
                                         const std::vector<ConversationReadPoint>& points) {
    inRunsOf(kReadPointsPerCall, points.size(), [&](std::size_t first, std::size_t end) {
        const std::vector<ConversationReadPoint> call(points.begin() + static_cast<std::ptrdiff_t>(first),
                                                      points.begin() + static_cast<std::ptrdiff_t>(end));
        const RuntimeResult<std::vector<bool>> recorded =
            runtime.runtime->recordConversationReads(call, runtime.generation);
        for (std::size_t index = 0; index < call.size(); ++index) {
            // A failed call counts all points of its run as refused. For a run of 3 answered with
            // {true, false}, the second was refused and the third has no answer, which makes two
            // log lines.
            if (!recorded.value || index >= recorded.value->size() || !(*recorded.value)[index]) {
                netLog(QStringLiteral("server read point refused"));
            }
        }
    });
}

void ChatCatalog::logUnreadChats(const std::vector<LocalChatState>& states) {
    for (const LocalChatState& state : states) {
        // This includes ids that readChatStates left out of its pages, as their states were not
        // filled in.
        if (!state.itemRead) netLog(QStringLiteral("chat read failed"));
    }
}

bool ChatCatalog::isRemoved(const LocalRuntime& runtime, const QString& chatId) {
    const RuntimeResult<bool> removed = runtime.runtime->isConversationRemoved(chatId, runtime.generation);
    return removed.value.value_or(false);
}

}  // namespace vesk::kit
