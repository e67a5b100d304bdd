// The outbox pass against the scripted servers and a real sender profile: rows prepared with the
// looked-up bundles and sent, rounds and their cursor, acknowledgements read, refusals parked by
// class, deferred and refused lookups, and a connection that drops while a row awaits its ack.
#include "kit/account_sync/account_sync_fixture.h"
#include "kit/conversation/outbound_delivery.h"
#include "kit/json/json_document.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <cstring>
#include <iterator>
#include <map>

namespace vesk::kit::testing {
namespace {

// The recipient user id the listing names in rows awaiting preparation (empty: as the runtime
// answers). The facade creates rows without one; a shimmed listing shows the subject rule.
QByteArray listedRecipient;

std::uint32_t pendingNamingRecipient(VeskRuntimeHandle* handle, const VeskRuntimeAccountOutboundRequestV2* request,
                                     VeskRuntimeAccountOutboundResultV3* result) {
    const std::uint32_t code = vesk_runtime_handle_account_outbound_pending_v2(handle, request, result);
    if (code == 0 && !listedRecipient.isEmpty() && (result->state == 1 || result->state == 2)) {
        std::memcpy(result->recipientUserId, listedRecipient.constData(), static_cast<std::size_t>(listedRecipient.size()));
        result->recipientUserId[listedRecipient.size()] = '\0';
    }
    return code;
}

class OutboxDispatch : public AccountSyncFixture {
protected:
    // Runs one round of the transport to its end.
    Ended<bool> round(OutboundTransport& transport, int rowsPerRound) {
        Task<bool> task = dispatchOutboxRound(transport, rowsPerRound);
        EXPECT_TRUE(runTask(task, kPassDeadlineMs, "outbox round"));
        return endOf(task);
    }

    std::int32_t stateOf(const QString& outboxId) { return storedRowState(outboxId); }
    // How the row stands for the person, as the delivery wait and the deferred report read it.
    Delivery deliveryOf(const QString& outboxId) {
        return outboundDeliveryOf(profile.runtime().readAccountOutbound(outboxId, profile.generation()));
    }
    // A text of A's, sent and acknowledged; answers its message id.
    QString sentText(const QString& words) {
        const AccountOutboundRow text = preparedRow(intent(0, words));
        EXPECT_EQ(runOutbox().value, false);
        EXPECT_EQ(stateOf(text.outboxId), kCompleted);
        return text.messageId;
    }

    static constexpr std::int32_t kCreated = static_cast<std::int32_t>(AccountOutboundState::Created);
    static constexpr std::int32_t kPrepared = static_cast<std::int32_t>(AccountOutboundState::Prepared);
    static constexpr std::int32_t kFailed = static_cast<std::int32_t>(AccountOutboundState::Failed);
    static constexpr std::int32_t kCompleted = static_cast<std::int32_t>(AccountOutboundState::Completed);
};

TEST_F(OutboxDispatch, AnEmptyOutboxEndsAtOnce) {
    ASSERT_TRUE(connectReady());
    const Ended<bool> pass = runOutbox();
    EXPECT_EQ(pass.value, false);
    EXPECT_TRUE(commands().isEmpty());
    EXPECT_EQ(https_.server().requests().size(), 0);
}

TEST_F(OutboxDispatch, ARowAwaitingPreparationIsPreparedThenSentInOneRound) {
    ASSERT_TRUE(connectReady());
    const AccountOutboundRow row = createRow(intent());
    ASSERT_EQ(row.state, kCreated);
    ASSERT_TRUE(row.preparation);

    std::unique_ptr<OutboundTransport> t = transport();
    const Ended<bool> first = round(*t, 2);
    ASSERT_FALSE(first.failure) << failureText(*first.failure).toStdString();
    EXPECT_EQ(first.value, false) << "two visits: the preparation and the send";
    EXPECT_EQ(t->progressCount, 2);
    EXPECT_EQ(stateOf(row.outboxId), kCompleted);

    EXPECT_EQ(lookupsOf("/v1/account/keys"), 1);
    EXPECT_EQ(lookupsOf(QByteArray("/v1/chats/") + kRoadChatId + "/account-capability"), 1);
    for (const RecordedRequest& request : https_.server().requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer device-token-1");
        EXPECT_FALSE(request.target.contains('?')) << "no generation is asked for";
    }
    const QList<QJsonObject> sent = commandsOf("message.send");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.front().value(QLatin1String("payload")).toObject().value(QLatin1String("clientMessageId")).toString(),
              accepted.keys().value(0));

    const Ended<bool> second = round(*t, 1);
    EXPECT_EQ(second.value, true) << "drained";
    EXPECT_TRUE(t->rowCursor.isEmpty());
}

TEST_F(OutboxDispatch, ThirtyTwoAcknowledgedRowsFillOneRoundAndTheNextDrains) {
    ASSERT_TRUE(connectReady());
    QStringList ids;
    for (int i = 0; i < 32; ++i) ids.append(preparedRow(intent(0, QStringLiteral("text %1").arg(i))).outboxId);
    ASSERT_FALSE(HasFailure());

    std::unique_ptr<OutboundTransport> t = transport();
    EXPECT_EQ(round(*t, 32).value, false);
    EXPECT_EQ(t->progressCount, 32);
    for (const QString& id : ids) EXPECT_EQ(stateOf(id), kCompleted);
    EXPECT_EQ(round(*t, 32).value, true);
    EXPECT_EQ(commandsOf("message.send").size(), 32);
    EXPECT_EQ(https_.server().requests().size(), 0) << "prepared rows need no lookup";
}

TEST_F(OutboxDispatch, APassThatUsedEveryRoundAndMovedARowAsksForMore) {
    ASSERT_TRUE(connectReady());
    preparedRow(intent(0, QStringLiteral("one")));
    preparedRow(intent(0, QStringLiteral("two")));
    EXPECT_EQ(runOutbox(1, 1).value, true);
    EXPECT_EQ(runOutbox(1, 1).value, true);
    EXPECT_EQ(runOutbox(1, 1).value, false) << "drained";

    EXPECT_EQ(runOutbox(1, 0).failure, (WebSocketFailure{WebSocketFailureKind::ProtocolViolation, {}}));
    EXPECT_EQ(runOutbox(1, 33).failure, (WebSocketFailure{WebSocketFailureKind::ProtocolViolation, {}}));
}

TEST_F(OutboxDispatch, RefusalsParkRowsByClassAndTheRoundGoesOn) {
    ASSERT_TRUE(connectReady());
    const struct {
        QByteArray code;
        std::int32_t state;  // after the refusal
        std::int32_t progress;
        int rejectionClass;
    } cases[] = {
        {"IDEMPOTENCY_CONFLICT", kFailed, 1, 3},
        {"REVISION_CONFLICT", kPrepared, 0, 6},
        {"ACCOUNT_FEATURE_DISABLED", kPrepared, 0, 1},
        {"BLOCKED", kFailed, 1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        const AccountOutboundRow refused = preparedRow(intent(0, QStringLiteral("refused")));
        ASSERT_FALSE(refused.messageId.isEmpty());
        const AccountOutboundRow next = preparedRow(intent(0, QStringLiteral("next")));
        replyFor = [&](WebSocketPeer&, const QJsonObject& command) -> std::optional<QByteArray> {
            const QJsonObject payload = command.value(QLatin1String("payload")).toObject();
            if (payload.value(QLatin1String("messageId")).toString() == refused.messageId) {
                return refusal(command, c.code);
            }
            return std::nullopt;
        };
        std::unique_ptr<OutboundTransport> t = transport();
        const Ended<bool> ended = round(*t, 32);
        ASSERT_FALSE(ended.failure) << failureText(*ended.failure).toStdString();
        EXPECT_EQ(ended.value, true);
        EXPECT_EQ(stateOf(refused.outboxId), c.state);
        EXPECT_EQ(stateOf(next.outboxId), kCompleted) << "the round went on";
        EXPECT_EQ(t->progressCount, c.progress + 1);
        EXPECT_EQ(logCount(QStringLiteral("account outbox parks rejected intent failure=%1").arg(c.rejectionClass)), 1);
        replyFor = nullptr;
        if (c.state == kPrepared) {
            EXPECT_EQ(runOutbox().value, false);
            EXPECT_EQ(stateOf(refused.outboxId), kCompleted) << "a later pass sends it again";
        }
    }
}

TEST_F(OutboxDispatch, AnAckWhoseTimeTheRuntimeCannotKeepRefusesItsRowForGood) {
    ASSERT_TRUE(connectReady());
    const AccountOutboundRow untimed = preparedRow(intent(0, QStringLiteral("untimed")));
    const AccountOutboundRow next = preparedRow(intent(0, QStringLiteral("next")));
    // The service acknowledges every send of the row alike, with a time in an offset form.
    replyFor = [&](WebSocketPeer&, const QJsonObject& command) -> std::optional<QByteArray> {
        const QJsonObject payload = command.value(QLatin1String("payload")).toObject();
        if (payload.value(QLatin1String("messageId")).toString() != untimed.messageId) return std::nullopt;
        QJsonObject frame = *parseJsonObject(relayAck(command));
        QJsonObject ack = frame.value(QLatin1String("payload")).toObject();
        ack.insert(QStringLiteral("createdAt"), QStringLiteral("2026-01-01T00:00:00+00:00"));
        frame.insert(QStringLiteral("payload"), ack);
        return QJsonDocument(frame).toJson(QJsonDocument::Compact);
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const Ended<bool> ended = runOutbox();
        ASSERT_FALSE(ended.failure) << failureText(*ended.failure).toStdString();
        EXPECT_EQ(ended.value, false);
    }
    EXPECT_TRUE(isReady()) << "the connection stays";
    EXPECT_EQ(stateOf(untimed.outboxId), kFailed);
    EXPECT_EQ(stateOf(next.outboxId), kCompleted) << "the round went on";
    EXPECT_EQ(logCount(QStringLiteral("account outbox parks invalid acceptance failure=%1")
                           .arg(numberOf(OutboundRejection::InvalidInput))),
              1);
    EXPECT_EQ(commandsOf("message.send").size(), 2) << "the refused row is never sent again";
}

TEST_F(OutboxDispatch, ReplyFramesAreReadUpToTheirBound) {
    ASSERT_TRUE(connectReady());
    qsizetype frameBytes = 2304;
    replyFor = [&](WebSocketPeer&, const QJsonObject& command) -> std::optional<QByteArray> {
        QByteArray frame = relayAck(command);
        // Pad the payload so that the whole frame holds exactly frameBytes bytes.
        const QByteArray marker = "\"payload\":{";
        const QByteArray padding = "\"pad\":\"\",";
        frame.replace(marker, marker + padding);
        frame.replace("\"pad\":\"\"", "\"pad\":\"" + QByteArray(frameBytes - frame.size(), 'p') + "\"");
        EXPECT_EQ(frame.size(), frameBytes);
        return frame;
    };
    const AccountOutboundRow within = preparedRow(intent(0, QStringLiteral("within")));
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(within.outboxId), kCompleted);

    // An acknowledgement past the bound parks its row alone: the pass goes on with the next row, the connection
    // stays, and a later pass sends the parked row again.
    frameBytes = 2305;
    const AccountOutboundRow beyond = preparedRow(intent(0, QStringLiteral("beyond")));
    const AccountOutboundRow next = preparedRow(intent(0, QStringLiteral("next")));
    const auto oversizedForBeyond = replyFor;
    replyFor = [&](WebSocketPeer& peer, const QJsonObject& command) -> std::optional<QByteArray> {
        const QJsonObject payload = command.value(QLatin1String("payload")).toObject();
        if (payload.value(QLatin1String("messageId")).toString() != beyond.messageId) return std::nullopt;
        return oversizedForBeyond(peer, command);
    };
    const Ended<bool> parked = runOutbox();
    ASSERT_FALSE(parked.failure) << failureText(*parked.failure).toStdString();
    EXPECT_EQ(parked.value, false);
    EXPECT_EQ(stateOf(beyond.outboxId), kPrepared) << "parked as acceptance unknown";
    EXPECT_EQ(stateOf(next.outboxId), kCompleted) << "the pass went on";
    EXPECT_TRUE(isReady()) << "the connection stays";
    EXPECT_EQ(logCount(QStringLiteral("account outbox parks unreadable acknowledgement")), 1);
    replyFor = nullptr;
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(beyond.outboxId), kCompleted);
    EXPECT_EQ(accepted.size(), 3) << "the service's idempotency gave the same acceptance";
    EXPECT_EQ(commandsOf("message.send").size(), 4) << "only the parked row was sent again";
}

TEST_F(OutboxDispatch, EditsAndRevokesAreCompletedFromTheirMutationAck) {
    ASSERT_TRUE(connectReady());
    const AccountOutboundRow text = preparedRow(intent(0, QStringLiteral("original")));
    ASSERT_EQ(runOutbox().value, false);
    ASSERT_EQ(stateOf(text.outboxId), kCompleted);

    // An edit acknowledged without its revision cannot be read; the row waits, prepared.
    const AccountOutboundRow edit = preparedRow(intent(2, QStringLiteral("edited"), text.messageId, 1));
    ASSERT_EQ(edit.kind, numberOf(AccountOutboundKind::Edit));
    replyFor = [&](WebSocketPeer&, const QJsonObject& command) -> std::optional<QByteArray> {
        QJsonObject ack = QJsonDocument::fromJson(relayAck(command)).object().value(QLatin1String("payload")).toObject();
        ack.remove(QStringLiteral("revision"));
        return reply(command, "message.mutation.ack", ack);
    };
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(edit.outboxId), kPrepared);
    EXPECT_TRUE(isReady());
    replyFor = nullptr;
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(edit.outboxId), kCompleted);
    ASSERT_EQ(commandsOf("message.mutate").size(), 2);

    // A revoke refused with a mutation code fails for good (class 4), one acknowledged completes.
    const AccountOutboundRow refused = preparedRow(intent(1, QString(), text.messageId));
    replyFor = [&](WebSocketPeer&, const QJsonObject& command) -> std::optional<QByteArray> {
        return refusal(command, "REVISION_CONFLICT");
    };
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(refused.outboxId), kFailed);
    EXPECT_EQ(logCount(QStringLiteral("account outbox parks rejected intent failure=4")), 1);
    replyFor = nullptr;
    const AccountOutboundRow revoke = preparedRow(intent(1, QString(), text.messageId));
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(revoke.outboxId), kCompleted);
}

// Every definite refusal the service gives an edit or a revoke of the person's own message fails
// its row for good and reads as refused, MESSAGE_REVOKED among them while no revoke of the message
// is known (each code is given for an edit first, then for a revoke, of a message of its own); each
// is logged with its class.
TEST_F(OutboxDispatch, EveryRefusalOfAnEditOrARevokeEndsItsRowRefused) {
    ASSERT_TRUE(connectReady());
    const struct {
        QByteArray code;
        OutboundRejection rejection;
    } codes[] = {
        {"ACCOUNT_GENERATION_WITHDRAWN", OutboundRejection::GenerationWithdrawn},
        {"IDEMPOTENCY_CONFLICT", OutboundRejection::IdempotencyConflict},
        {"INVALID_INPUT", OutboundRejection::InvalidInput},
        {"RELATION_REVISION_CONFLICT", OutboundRejection::RelationNotAllowed},
        {"CHAT_ACCESS_DENIED", OutboundRejection::RelationNotAllowed},
        {"NOT_AUTHORIZED", OutboundRejection::RelationNotAllowed},
        {"BLOCKED", OutboundRejection::RelationNotAllowed},
        {"REQUEST_PENDING", OutboundRejection::RelationNotAllowed},
        {"MESSAGE_NOT_FOUND", OutboundRejection::InvalidInput},
        {"MESSAGE_MUTATION_FORBIDDEN", OutboundRejection::InvalidInput},
        {"MESSAGE_REVOKED", OutboundRejection::MessageRevoked},
        {"REVISION_CONFLICT", OutboundRejection::InvalidInput},
        {"MESSAGE_NOT_EDITABLE", OutboundRejection::InvalidInput},
    };
    std::map<int, int> logged;
    for (const auto& c : codes) {
        const QString message = sentText(QStringLiteral("the message changed"));
        for (const std::int32_t kind : {2, 1}) {
            SCOPED_TRACE(c.code.toStdString() + (kind == 2 ? " edit" : " revoke"));
            const AccountOutboundRow row =
                preparedRow(intent(kind, kind == 2 ? QStringLiteral("an edit refused") : QString(), message, kind == 2 ? 1 : 0));
            replyFor = [&](WebSocketPeer&, const QJsonObject& command) -> std::optional<QByteArray> {
                return refusal(command, c.code);
            };
            const Ended<bool> pass = runOutbox();
            ASSERT_FALSE(pass.failure) << failureText(*pass.failure).toStdString();
            EXPECT_EQ(stateOf(row.outboxId), kFailed);
            EXPECT_EQ(deliveryOf(row.outboxId), Delivery::Refused);
            ++logged[numberOf(c.rejection)];
            EXPECT_EQ(logCount(QStringLiteral("account outbox parks rejected intent failure=%1").arg(numberOf(c.rejection))),
                      logged[numberOf(c.rejection)]);
            replyFor = nullptr;
        }
    }
    EXPECT_EQ(commandsOf("message.mutate").size(), 2 * static_cast<qsizetype>(std::size(codes)))
        << "no refused row is sent again";
}

// The ways a change the person made ends, as the delivery wait and the deferred report read its
// row: accepted; refused; withdrawn by the service's answer, an edit answered MESSAGE_REVOKED while
// the person's revoke of its message waits for an acknowledgement A can read; withdrawn by the
// person's accepted revoke, an edit the service still holds back when the revoke is acknowledged.
TEST_F(OutboxDispatch, AChangeEndsAcceptedRefusedOrWithdrawnByTheRevokeOfItsMessage) {
    ASSERT_TRUE(connectReady());
    const QString kept = sentText(QStringLiteral("a message kept"));
    const AccountOutboundRow accepted = preparedRow(intent(2, QStringLiteral("an accepted edit"), kept, 1));
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(accepted.outboxId), kCompleted);
    EXPECT_EQ(deliveryOf(accepted.outboxId), Delivery::Delivered);

    // The service took the revoke but its acknowledgement cannot be read: the revoke waits, and the
    // edit behind it meets the revoked message.
    const QString deleted = sentText(QStringLiteral("a message deleted"));
    const AccountOutboundRow moot = preparedRow(intent(2, QStringLiteral("an edit made moot"), deleted, 1));
    const AccountOutboundRow revoke = preparedRow(intent(1, QString(), deleted));
    bool revoked = false;
    replyFor = [&](WebSocketPeer&, const QJsonObject& command) -> std::optional<QByteArray> {
        const QString kind = command.value(QLatin1String("payload")).toObject().value(QLatin1String("kind")).toString();
        if (kind == QLatin1String("edit")) {
            if (revoked) return refusal(command, "MESSAGE_REVOKED");
            return refusal(command, "ACCOUNT_FEATURE_DISABLED");
        }
        revoked = true;
        QJsonObject ack = parseJsonObject(relayAck(command))->value(QLatin1String("payload")).toObject();
        ack.remove(QStringLiteral("mutatedAt"));
        return reply(command, "message.mutation.ack", ack);
    };
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(revoke.outboxId), kPrepared) << "the revoke waits for an acknowledgement it can read";
    EXPECT_EQ(deliveryOf(revoke.outboxId), Delivery::Unsettled);
    EXPECT_EQ(stateOf(moot.outboxId), kFailed);
    EXPECT_EQ(deliveryOf(moot.outboxId), Delivery::Delivered) << "withdrawn, not refused";
    EXPECT_EQ(logCount(QStringLiteral("account outbox parks rejected intent failure=%1")
                           .arg(numberOf(OutboundRejection::MessageRevoked))),
              1);
    replyFor = nullptr;
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(revoke.outboxId), kCompleted);
    EXPECT_EQ(deliveryOf(revoke.outboxId), Delivery::Delivered);
    EXPECT_EQ(deliveryOf(moot.outboxId), Delivery::Delivered);

    // An edit the service holds back when the revoke of its message is acknowledged is withdrawn
    // with it and never sent again.
    const QString withdrawn = sentText(QStringLiteral("a message deleted while its edit waits"));
    const AccountOutboundRow held = preparedRow(intent(2, QStringLiteral("an edit held back"), withdrawn, 1));
    int heldBack = 0;
    replyFor = [&](WebSocketPeer&, const QJsonObject& command) -> std::optional<QByteArray> {
        const QString kind = command.value(QLatin1String("payload")).toObject().value(QLatin1String("kind")).toString();
        if (kind != QLatin1String("edit")) return std::nullopt;
        ++heldBack;
        return refusal(command, "ACCOUNT_FEATURE_DISABLED");
    };
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(deliveryOf(held.outboxId), Delivery::Unsettled);
    const AccountOutboundRow accepting = preparedRow(intent(1, QString(), withdrawn));
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(accepting.outboxId), kCompleted);
    EXPECT_EQ(stateOf(held.outboxId), kFailed);
    EXPECT_EQ(deliveryOf(held.outboxId), Delivery::Delivered);
    const int sentBefore = heldBack;
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(heldBack, sentBefore) << "the withdrawn edit is never sent again";
    replyFor = nullptr;

    // A refused edit stays refused, whatever comes after.
    const AccountOutboundRow refused = preparedRow(intent(2, QStringLiteral("an edit refused"), kept, 1));
    replyFor = [&](WebSocketPeer&, const QJsonObject& command) -> std::optional<QByteArray> {
        return refusal(command, "REVISION_CONFLICT");
    };
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(deliveryOf(refused.outboxId), Delivery::Refused);
    replyFor = nullptr;
    const AccountOutboundRow later = preparedRow(intent(1, QString(), kept));
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(later.outboxId), kCompleted);
    EXPECT_EQ(deliveryOf(refused.outboxId), Delivery::Refused) << "a revoke accepted later withdraws no refused edit";
}

TEST_F(OutboxDispatch, LookupAnswersDecideWhatBecomesOfARow) {
    ASSERT_TRUE(connectReady());
    const struct {
        const char* name;
        std::optional<QByteArray> keys;
        std::optional<QByteArray> capability;
        std::optional<WebSocketFailureKind> failure;  // none: the pass ends with false
        bool skipped;                                 // the row was passed over with the skip line
    } cases[] = {
        {"own keys refused", httpResponse(401, "{}"), std::nullopt, WebSocketFailureKind::AuthenticationRequired, false},
        {"own keys malformed", httpResponse(409, "{}"), std::nullopt, WebSocketFailureKind::ProtocolViolation, false},
        {"no active own generation",
         httpResponse(200, ownKeys({ownGeneration(1, QStringLiteral("withdrawn"), profile.bundle())})), std::nullopt,
         std::nullopt, true},
        {"own bundle of another generation",
         httpResponse(200, ownKeys({ownGeneration(2, QStringLiteral("active"), profile.bundle())})), std::nullopt,
         WebSocketFailureKind::ProtocolViolation, false},
        {"capability withdrawn", std::nullopt, httpResponse(200, peerCapability(QStringLiteral("withdrawn"))), std::nullopt,
         true},
        {"capability not found", std::nullopt, httpResponse(404, "{}"), std::nullopt, true},
        {"capability forbidden", std::nullopt, httpResponse(403, "{}"), std::nullopt, true},
        {"capability refused", std::nullopt, httpResponse(401, "{}"), WebSocketFailureKind::AuthenticationRequired, false},
        {"capability malformed", std::nullopt, httpResponse(200, "{}"), WebSocketFailureKind::ProtocolViolation, false},
        {"capability without subject", std::nullopt,
         httpResponse(200, peerCapability(QStringLiteral("active"), QStringLiteral("{\"generation\":1}"))),
         WebSocketFailureKind::ProtocolViolation, false},
    };
    const AccountOutboundRow row = createRow(intent());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keysResponse = c.keys;
        capabilityResponse = c.capability;
        const qsizetype skips = logCount(QStringLiteral("account outbox skips row-scoped intent failure"));
        const Ended<bool> pass = runOutbox();
        if (c.failure) {
            ASSERT_TRUE(pass.failure);
            EXPECT_EQ(pass.failure->kind, *c.failure);
        } else {
            EXPECT_EQ(pass.value, false);
        }
        EXPECT_EQ(logCount(QStringLiteral("account outbox skips row-scoped intent failure")) - skips, c.skipped ? 1 : 0);
        EXPECT_NE(stateOf(row.outboxId), kPrepared) << "nothing is prepared under a bundle that was not checked";
        EXPECT_TRUE(commandsOf("message.send").isEmpty());
    }
}

TEST_F(OutboxDispatch, AKnownRecipientMustBeTheCapabilitysSubject) {
    ASSERT_TRUE(connectReady());
    RuntimeEntries entries;
    entries.accountOutboundPendingV2 = &pendingNamingRecipient;
    RoadProfile sender(QStringLiteral("c3300000-0000-4000-8000-00000000000c"), QStringLiteral("3003"), entries);
    sender.open();
    ASSERT_FALSE(HasFatalFailure());
    const RuntimeResult<AccountOutboundAnswer> created = sender.runtime().runAccountOutbound(
        AccountOutboundRequest::create(sender.intentTo(peer, 0, QStringLiteral("to a known peer"))), sender.generation());
    ASSERT_TRUE(created.value && created.value->row);
    keysResponse = httpResponse(200, ownKeys({ownGeneration(1, QStringLiteral("active"), sender.bundle())}));
    const auto pass = [&] {
        Task<bool> task = dispatchAccountOutbox(sender.runtime(), *socket_, sender.generation(), lookups(), 64, 32);
        EXPECT_TRUE(runTask(task, kPassDeadlineMs, "outbox pass"));
        return endOf(task);
    };

    listedRecipient = "0b0b0b0b-0000-4000-8000-00000000000b";
    EXPECT_EQ(pass().failure, (WebSocketFailure{WebSocketFailureKind::ProtocolViolation, {}}));
    EXPECT_EQ(lookupsOf(QByteArray("/v1/chats/")), 1);
    EXPECT_TRUE(commandsOf("message.send").isEmpty()) << "nothing is sent under another person's keys";

    listedRecipient = peer.userId().toUtf8();
    const Ended<bool> named = pass();
    listedRecipient.clear();
    EXPECT_FALSE(named.failure) << failureText(*named.failure).toStdString();
    EXPECT_EQ(commandsOf("message.send").size(), 1);
}

TEST_F(OutboxDispatch, ADeferredKeyLookupHoldsBackPreparationOnTheConnection) {
    ASSERT_TRUE(connectReady());
    const AccountOutboundRow row = createRow(intent());
    keysResponse = httpResponse(425, "{}");
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_TRUE(socket_->outboxKeyLookupsDeferred);
    EXPECT_EQ(logCount(QStringLiteral("account outbox defers a key lookup")), 1);
    const qsizetype lookups = https_.server().requests().size();

    keysResponse.reset();
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(https_.server().requests().size(), lookups) << "no lookup while the flag is set";
    EXPECT_EQ(logCount(QStringLiteral("account outbox defers a key lookup")), 2);
    EXPECT_EQ(stateOf(row.outboxId), kCreated);

    capabilityResponse = httpResponse(503, "{}");
    socket_->outboxKeyLookupsDeferred = false;  // as a delivery request clears it
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_TRUE(socket_->outboxKeyLookupsDeferred) << "the chat capability lookup defers too";

    capabilityResponse.reset();
    socket_->outboxKeyLookupsDeferred = false;
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(row.outboxId), kCompleted);
}

TEST_F(OutboxDispatch, ARowWhoseAckWasLostIsSentAgainOnTheNextConnectionAndCompletedOnce) {
    ASSERT_TRUE(connectReady());
    const AccountOutboundRow row = preparedRow(intent());
    bool dropped = false;
    replyFor = [&](WebSocketPeer& socketPeer, const QJsonObject& command) -> std::optional<QByteArray> {
        if (dropped) return std::nullopt;
        dropped = true;
        relayAck(command);  // the service took it; the acknowledgement is lost with the connection
        socketPeer.drop();
        return QByteArray();
    };
    const Ended<bool> lost = runOutbox();
    ASSERT_TRUE(lost.failure);
    EXPECT_EQ(lost.failure->kind, WebSocketFailureKind::TransportUnavailable) << failureText(*lost.failure).toStdString();
    EXPECT_EQ(stateOf(row.outboxId), kPrepared);

    ASSERT_TRUE(connectReady());
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(stateOf(row.outboxId), kCompleted);
    EXPECT_EQ(relayed, 2);
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_EQ(runOutbox().value, false);
    EXPECT_EQ(relayed, 2) << "completed once, never sent again";
}

}  // namespace
}  // namespace vesk::kit::testing
