/*
 * Sends texts, edits, revokes and hides through the local runtime and answers the reads a
 * conversation view needs. Texts, edits and revokes share dispatchOutbound, which checks the
 * chat's send decision, creates an outbox row and asks for a delivery round. Edits and revokes
 * then wait in submitMutation for that row to settle; a row still pending when the wait ends is
 * kept in deferred_, where takeRefusedDeferred later looks for refusals. A hide skips the outbox
 * row and is awaited by its mutation id. Commands obtain the runtime afresh and pass its
 * generation with their calls.
 */
#include "kit/conversation/conversation_service.h"

#include "kit/auth/send_decision_name.h"
#include "kit/conversation/conversation_environment.h"
#include "kit/conversation/outbound_delivery.h"
#include "kit/numbers.h"
#include "kit/runtime/account_status.h"

#include <QDateTime>

#include <utility>

namespace vesk::kit {
namespace {

// Fills only what the three kinds of intent have in common. The caller adds the reply or target
// fields, and dispatchOutbound adds the sender and the relation revision, so the result is not
// ready to be validated yet.
OutboundIntent intentOf(const QString& clientMessageId, const QString& chatId, const QString& recipientNumber,
                        const QString& text, OutboundIntentKind kind) {
    OutboundIntent intent;
    intent.clientMessageId = clientMessageId;
    intent.chatId = chatId;
    intent.recipientNumber = recipientNumber;
    intent.text = text;
    intent.kind = numberOf(kind);
    return intent;
}

// Unsettled leaves the switch and becomes Pending: the wait is over, but the record may still be
// delivered or refused later.
MutationOutcome settledAs(Delivery delivery) {
    switch (delivery) {
    case Delivery::Delivered:
        return MutationOutcome::Applied;
    case Delivery::Refused:
        return MutationOutcome::Refused;
    case Delivery::Unsettled:
        break;
    }
    return MutationOutcome::Pending;
}

// The create's answer other than a created record, by its account status.
SendOutcome refusedCreate(std::uint32_t status) {
    switch (classifyAccountStatus(status, numberOf(AccountOperation::ConversationCreate), false)) {
    case AccountDisposition::RefuseRequest:
        return SendOutcome::Rejected;
    case AccountDisposition::SkipItem:
        return SendOutcome::Skipped;
    case AccountDisposition::StaleLifecycle:
        return SendOutcome::Unavailable;
    // Any disposition not named above counts as a plain failure, including one added to the enum
    // later.
    default:
        return SendOutcome::Failed;
    }
}

}  // namespace

ConversationService::ConversationService(ConversationEnvironment environment) : environment_(std::move(environment)) {}

// Creates the message and returns without waiting for delivery. The row id and epoch are dropped,
// so Queued means only that the outbox row exists.
SendOutcome ConversationService::prepareText(const QString& chatId, const QString& recipientNumber, const QString& text,
                                             const QString& replyToMessageId, const QString& clientMessageId) {
    OutboundIntent intent = intentOf(clientMessageId, chatId, recipientNumber, text, OutboundIntentKind::Message);
    intent.replyToMessageId = replyToMessageId;
    return dispatchOutbound(std::move(intent)).outcome;
}

// Runs its checks from cheapest to last: runtime, own number, send decision, intent validity and,
// for an edit, the target. Nothing is created until all have passed, so an outcome other than
// Queued carries an empty id and epoch 0.
DispatchResult ConversationService::dispatchOutbound(OutboundIntent intent) {
    const std::optional<LocalRuntime> local = environment_.localRuntime();
    if (!local || local->runtime == nullptr) return DispatchResult{SendOutcome::Unavailable, QString(), 0};
    intent.senderUserId = environment_.userId;
    intent.senderNumber = environment_.ownNumber();
    intent.senderDeviceId = local->deviceId;
    // An empty number means nobody is signed in. Skipped is answered before the runtime is asked
    // about the chat.
    if (intent.senderNumber.isEmpty()) return DispatchResult{SendOutcome::Skipped, QString(), 0};

    const RuntimeResult<DirectRelationDecisionRead> decision =
        local->runtime->readDirectRelationDecision(intent.chatId, local->generation);
    if (!decision.value) return DispatchResult{SendOutcome::Failed, QString(), 0};
    // Stale is kept apart from the other outcomes so that the caller sees Unavailable, as it does
    // when there is no runtime, and not a general failure.
    switch (static_cast<DecisionReadOutcome>(decision.value->outcome)) {
    case DecisionReadOutcome::Found:
        break;
    case DecisionReadOutcome::Stale:
        return DispatchResult{SendOutcome::Unavailable, QString(), 0};
    default:
        return DispatchResult{SendOutcome::Failed, QString(), 0};
    }
    if (decision.value->decision != numberOf(SendDecisionCode::Allowed)) {
        return DispatchResult{SendOutcome::Rejected, QString(), 0};
    }
    // The intent carries the revision of the very decision that allowed it. This has to be set
    // before isValid below, which judges the completed intent.
    intent.relationRevision = static_cast<std::uint64_t>(decision.value->relationRevision);
    if (!intent.isValid()) return DispatchResult{SendOutcome::Rejected, QString(), 0};
    if (intent.kind == numberOf(OutboundIntentKind::Edit)) {
        // Only a message of our own may be edited; the service refuses any other, so none is sent. (The runtime
        // checks only that the target is a text.)
        const RuntimeResult<std::optional<LocalMessageOrigin>> origin =
            local->runtime->lookUpMessage(intent.targetMessageId, local->generation);
        if (!origin.value) return DispatchResult{SendOutcome::Failed, QString(), 0};
        // Three cases are refused alike: the message is unknown, it was received and not sent, or
        // it belongs to another chat than the intent names. The empty lookup is tested first
        // because the other two tests dereference it.
        if (!*origin.value || (*origin.value)->direction != ItemDirection::Outgoing ||
            (*origin.value)->conversationId != intent.chatId) {
            return DispatchResult{SendOutcome::Rejected, QString(), 0};
        }
    }

    const RuntimeResult<AccountOutboundAnswer> created =
        local->runtime->runAccountOutbound(AccountOutboundRequest::create(intent), local->generation);
    if (!created.value) return DispatchResult{SendOutcome::Failed, QString(), 0};
    // Done alone is not enough: without a row there is no id to wait for, so that answer goes
    // through refusedCreate instead.
    if (created.value->status == numberOf(AccountStatus::Done) && created.value->row) {
        // The count is taken before the request, so a round started by the request is numbered
        // after it. Taken afterwards, it could already include that round, and a wait counting
        // from it would miss the round.
        const std::uint64_t epoch = environment_.deliveryEpoch();
        environment_.requestDelivery();
        return DispatchResult{SendOutcome::Queued, created.value->row->outboxId, epoch};
    }
    return DispatchResult{refusedCreate(created.value->status), QString(), 0};
}

// The parameters are taken by value because a coroutine can outlive the caller's arguments; the
// frame keeps its own copies while it is suspended. The mutation id takes the place of the client
// message id in the intent.
Task<MutationOutcome> ConversationService::editText(QString chatId, QString recipientNumber, QString targetMessageId,
                                                    std::int32_t expectedRevision, QString text, QString mutationId) {
    OutboundIntent intent = intentOf(mutationId, chatId, recipientNumber, text, OutboundIntentKind::Edit);
    intent.targetMessageId = targetMessageId;
    intent.expectedRevision = expectedRevision;
    auto submitted = submitMutation(std::move(intent));
    const MutationOutcome outcome = co_await submitted;
    co_return outcome;
}

Task<MutationOutcome> ConversationService::revokeMessage(QString chatId, QString recipientNumber,
                                                         QString targetMessageId, QString mutationId) {
    OutboundIntent intent = intentOf(mutationId, chatId, recipientNumber, QString(), OutboundIntentKind::Revoke);
    intent.targetMessageId = targetMessageId;
    auto submitted = submitMutation(std::move(intent));
    const MutationOutcome outcome = co_await submitted;
    // The cleanup runs only once the revoke is delivered. After Pending or Refused the message may
    // still stand, so its files are left alone.
    if (outcome == MutationOutcome::Applied) {
        // The revoke queued the message's attachment files for removal and dropped its photo's
        // cache entry: the files go now, not at the next clearing.
        if (const std::optional<LocalRuntime> local = environment_.localRuntime(); local && local->runtime) {
            local->runtime->removeUnlistedMediaCacheFiles(local->generation);
        }
        if (environment_.wakeAttachmentWork) environment_.wakeAttachmentWork();
    }
    co_return outcome;
}

// The common path of edit and revoke: dispatches the intent, then suspends until delivery settles
// its row or the wait ends.
Task<MutationOutcome> ConversationService::submitMutation(OutboundIntent intent) {
    // Copied out first, since the intent is moved away on the next line and the chat id is needed
    // after the wait.
    const QString chatId = intent.chatId;
    const DispatchResult dispatched = dispatchOutbound(std::move(intent));
    switch (dispatched.outcome) {
    case SendOutcome::Queued:
        break;
    case SendOutcome::Rejected:
    // A mutation has no separate answer for Skipped, so a missing own number or a skipped create
    // is reported as Rejected.
    case SendOutcome::Skipped:
        co_return MutationOutcome::Rejected;
    default:
        co_return MutationOutcome::Failed;
    }
    // The outbox row's id: the delivery round settles rows, never client message ids.
    auto wait = environment_.awaitDelivery(dispatched.outboundId, false, dispatched.epoch);
    const Delivery delivery = co_await wait;
    // Keyed by outbox row id, with the chat id as the value, so that a later refusal can be traced
    // to its chat after the caller has already received Pending.
    if (delivery == Delivery::Unsettled) deferred_.insert(dispatched.outboundId, chatId);
    co_return settledAs(delivery);
}

// Re-reads each deferred row and returns the chat ids of those refused since. A row is reported
// once, because settled rows leave deferred_ here; a chat with two refused rows appears twice in
// the list.
QStringList ConversationService::takeRefusedDeferred() {
    QStringList refused;
    const std::optional<LocalRuntime> local = localRuntime();
    // Without a runtime nothing can be read, so the records stay in deferred_ for a later call.
    if (!local) return refused;
    // The loop header does not advance the iterator: a pending row steps past itself, and a
    // settled one is erased, which yields the next position.
    for (auto record = deferred_.begin(); record != deferred_.end();) {
        switch (outboundDeliveryOf(local->runtime->readAccountOutbound(record.key(), local->generation))) {
        case Delivery::Unsettled:
            ++record;
            continue;
        case Delivery::Refused:
            refused.append(record.value());
            break;
        case Delivery::Delivered:
            break;
        }
        record = deferred_.erase(record);
    }
    return refused;
}

// Hides a message by the runtime's own hide call, without the send decision that dispatchOutbound
// requires. It waits for delivery only when the runtime queued the hide.
Task<MutationOutcome> ConversationService::hideMessage(QString chatId, QString targetMessageId, QString mutationId) {
    const std::optional<LocalRuntime> local = environment_.localRuntime();
    if (!local || local->runtime == nullptr) co_return MutationOutcome::Failed;
    const QString hiddenAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const RuntimeResult<std::uint32_t> hidden =
        local->runtime->hideMessage(chatId, targetMessageId, mutationId, hiddenAt, local->generation);
    if (!hidden.value) co_return MutationOutcome::Failed;
    switch (static_cast<HideOutcome>(*hidden.value)) {
    // Already in effect, so there is no delivery to wait for.
    case HideOutcome::AppliedHere:
        co_return MutationOutcome::Applied;
    case HideOutcome::Conflicting:
    case HideOutcome::Invalid:
        co_return MutationOutcome::Rejected;
    case HideOutcome::Queued:
    // A duplicate is awaited just like a newly queued hide, so repeating the command still reports
    // how the mutation ended.
    case HideOutcome::Duplicate:
        break;
    default:
        co_return MutationOutcome::Failed;
    }
    // Read before the request for the same reason as in dispatchOutbound: the requested round must
    // count as a later one.
    const std::uint64_t epoch = environment_.deliveryEpoch();
    environment_.requestDelivery();
    auto wait = environment_.awaitDelivery(mutationId, true, epoch);
    const Delivery delivery = co_await wait;
    co_return settledAs(delivery);
}

}  // namespace vesk::kit

namespace vesk::kit {
namespace {

template <typename T>
RuntimeResult<T> noLocalRuntime() {
    // A missing runtime is reported as a stale generation, so callers handle a closed session and
    // an outdated one in the same way.
    return RuntimeResult<T>::failed(runtimeFailure(RuntimeFailureKind::StaleGeneration));
}

// The runtime's paging moves strictly towards older items; a page that does not is refused, so a
// broken answer cannot keep the refresh reading the same page.
bool movedOlder(const LocalItemPage& page, const LocalItemPage& previous) {
    // Compares the front items, which are the oldest of their pages. Both pages must be non-empty;
    // the caller tests the new one, and an empty earlier page has already ended its loop.
    return compareOrderKeys(page.items.front().orderKey, previous.items.front().orderKey) < 0;
}

}  // namespace

// Treats a value with a null runtime pointer as no runtime, so callers of this method may
// dereference the pointer without testing it.
std::optional<LocalRuntime> ConversationService::localRuntime() const {
    std::optional<LocalRuntime> local = environment_.localRuntime();
    if (!local || local->runtime == nullptr) return std::nullopt;
    return local;
}

// Reads pages from the newest backwards until the window is deep enough, then merges them. With an
// anchor, that is the page whose oldest item is at or before it; without one, the second page. One
// failed page fails the whole load, so a partial window is not returned.
RuntimeResult<ConversationWindow> ConversationService::loadConversation(const QString& chatId,
                                                                        const std::optional<TimelineOrderKey>& anchor,
                                                                        std::int32_t extraPages) {
    using Result = RuntimeResult<ConversationWindow>;
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return noLocalRuntime<ConversationWindow>();
    std::vector<LocalItemPage> pages;
    QString cursor;
    std::int32_t remaining = extraPages;
    for (;;) {
        RuntimeResult<LocalItemPage> read = local->runtime->readHistoryPage(chatId, cursor, local->generation);
        if (!read.value) return Result::failed(read.failure);
        if (!pages.empty() && !read.value->items.empty() && !movedOlder(*read.value, pages.back())) {
            return Result::failed(runtimeFailure(RuntimeFailureKind::MalformedAnswer));
        }
        pages.push_back(std::move(*read.value));
        const LocalItemPage& page = pages.back();
        // Must precede the code below, which takes the front item of the page.
        if (!page.hasMore || page.items.empty()) break;
        const bool reached =
            anchor ? compareOrderKeys(page.items.front().orderKey, *anchor) <= 0 : pages.size() >= 2;
        // Extra pages are counted from the page that reaches the target. Without an anchor,
        // extraPages 0 stops after 2 pages and extraPages 1 after 3, if history goes back that
        // far.
        if (reached) {
            if (remaining <= 0) break;
            --remaining;
        }
        // The oldest item's id is the cursor for the next, older page; the empty cursor of the
        // first pass asks for the newest.
        cursor = page.itemIds.front();
    }
    return Result::success(mergeConversationPages(pages));
}

// Gives nothing when the decision is unknown, be it for want of a runtime, a failed read or an
// outcome other than Found. A caller can thus tell "unknown" from a stored refusal.
std::optional<SendDecisionCode> ConversationService::sendDecision(const QString& chatId) {
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return std::nullopt;
    const RuntimeResult<DirectRelationDecisionRead> read =
        local->runtime->readDirectRelationDecision(chatId, local->generation);
    if (!read.value || read.value->outcome != numberOf(DecisionReadOutcome::Found)) return std::nullopt;
    return static_cast<SendDecisionCode>(read.value->decision);
}

RuntimeResult<std::optional<std::int64_t>> ConversationService::hasUnread(const QString& chatId) {
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return noLocalRuntime<std::optional<std::int64_t>>();
    return local->runtime->conversationHasUnread(chatId, local->generation);
}

RuntimeResult<std::optional<PeerKeyNotice>> ConversationService::readPeerTrust(const QString& peerNumber) {
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return noLocalRuntime<std::optional<PeerKeyNotice>>();
    return local->runtime->readPeerTrust(peerNumber, local->generation);
}

RuntimeResult<bool> ConversationService::dismissKeyNotice(const QString& peerNumber, const PeerKeyNotice& notice) {
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return noLocalRuntime<bool>();
    return local->runtime->commandPeerTrust(peerNumber, notice, local->generation);
}

RuntimeResult<bool> ConversationService::recordMessageRead(const QString& chatId, const QString& messageId) {
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return noLocalRuntime<bool>();
    RuntimeResult<bool> recorded = local->runtime->recordMessageRead(chatId, messageId, local->generation);
    // Reports only when the runtime answered true; a failed call or a false answer sends no
    // report, and the caller receives the answer unchanged.
    if (recorded.value && *recorded.value) environment_.reportReads();
    return recorded;
}

}  // namespace vesk::kit
