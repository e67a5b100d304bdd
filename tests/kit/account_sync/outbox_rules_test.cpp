// The outbox's pure readings: the refusal classes, the acknowledgement reader and the choice of
// the own key generation.
#include "kit/account_sync/outbox_dispatch.h"
#include "kit/json/json_document.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace vesk::kit {
namespace {

// The ids are lower-case and all different, so a reader that takes one field for another is caught
// by the id comparisons below. kOutboxChat holds letters on purpose: the upper-case case needs an
// id that toUpper really changes. kClient serves as clientMessageId in a message acknowledgement
// and as clientMutationId in a mutation one.
constexpr char kOutboxMessage[] = "0f0f0f0f-0000-4000-8000-00000000000f";
constexpr char kClient[] = "0e0e0e0e-0000-4000-8000-00000000000e";
constexpr char kOutboxChat[] = "0c0c0c0c-0000-4000-8000-00000000000c";
constexpr char kSenderCopy[] = "5e000000-0000-4000-8000-000000000001";
constexpr char kRecipientCopy[] = "5e000000-0000-4000-8000-000000000002";

// The reader takes the row's kind as a plain number. Text and attachment rows are answered by
// "message.ack", edit and revoke rows by "message.mutation.ack".
constexpr std::uint32_t kTextKind = numberOf(AccountOutboundKind::Text);
constexpr std::uint32_t kAttachmentKind = numberOf(AccountOutboundKind::Attachment);
constexpr std::uint32_t kEdit = numberOf(AccountOutboundKind::Edit);
constexpr std::uint32_t kRevoke = numberOf(AccountOutboundKind::Revoke);

// Each failure is classified twice, because the same code can mean something else for a first send
// than for a mutation of an existing message.
TEST(OutboundRejections, ByCodeAndCommand) {
    // Fixes the failure kind to ServerRejected, so that in the rows using it only the code decides
    // the class.
    const auto refused = [](const char* code) {
        return std::optional<WebSocketFailure>(WebSocketFailure{WebSocketFailureKind::ServerRejected, QString::fromLatin1(code)});
    };
    // `send` is the class expected with the flag false, `mutate` with it true. A code counts only
    // when the server rejected the command: "INVALID_INPUT" under TransportUnavailable stays
    // AcceptanceUnknown, while the same text under ServerRejected is InvalidInput. The
    // message-state codes, such as "MESSAGE_REVOKED", are interpreted for mutations alone.
    // Lower-case "blocked" ends as Uninterpreted, so codes match by exact case.
    const struct {
        std::optional<WebSocketFailure> failure;
        OutboundRejection send;
        OutboundRejection mutate;
    } cases[] = {
        {std::nullopt, OutboundRejection::AcceptanceUnknown, OutboundRejection::AcceptanceUnknown},
        {WebSocketFailure{WebSocketFailureKind::TransportUnavailable, QStringLiteral("INVALID_INPUT")},
         OutboundRejection::AcceptanceUnknown, OutboundRejection::AcceptanceUnknown},
        {refused(""), OutboundRejection::AcceptanceUnknown, OutboundRejection::AcceptanceUnknown},
        {refused("ACCOUNT_ENVELOPE_NOT_FOUND"), OutboundRejection::AcceptanceUnknown, OutboundRejection::AcceptanceUnknown},
        {refused("ACCOUNT_FEATURE_DISABLED"), OutboundRejection::AcceptanceUnknown, OutboundRejection::AcceptanceUnknown},
        {refused("ACCOUNT_GENERATION_WITHDRAWN"), OutboundRejection::GenerationWithdrawn, OutboundRejection::GenerationWithdrawn},
        {refused("IDEMPOTENCY_CONFLICT"), OutboundRejection::IdempotencyConflict, OutboundRejection::IdempotencyConflict},
        {refused("INVALID_INPUT"), OutboundRejection::InvalidInput, OutboundRejection::InvalidInput},
        {refused("RELATION_REVISION_CONFLICT"), OutboundRejection::RelationNotAllowed, OutboundRejection::RelationNotAllowed},
        {refused("CHAT_ACCESS_DENIED"), OutboundRejection::RelationNotAllowed, OutboundRejection::RelationNotAllowed},
        {refused("NOT_AUTHORIZED"), OutboundRejection::RelationNotAllowed, OutboundRejection::RelationNotAllowed},
        {refused("BLOCKED"), OutboundRejection::RelationNotAllowed, OutboundRejection::RelationNotAllowed},
        {refused("REQUEST_PENDING"), OutboundRejection::RelationNotAllowed, OutboundRejection::RelationNotAllowed},
        {refused("MESSAGE_NOT_FOUND"), OutboundRejection::Uninterpreted, OutboundRejection::InvalidInput},
        {refused("MESSAGE_MUTATION_FORBIDDEN"), OutboundRejection::Uninterpreted, OutboundRejection::InvalidInput},
        {refused("MESSAGE_REVOKED"), OutboundRejection::Uninterpreted, OutboundRejection::MessageRevoked},
        {refused("REVISION_CONFLICT"), OutboundRejection::Uninterpreted, OutboundRejection::InvalidInput},
        {refused("MESSAGE_NOT_EDITABLE"), OutboundRejection::Uninterpreted, OutboundRejection::InvalidInput},
        {refused("SOMETHING_NEW"), OutboundRejection::Uninterpreted, OutboundRejection::Uninterpreted},
        {refused("blocked"), OutboundRejection::Uninterpreted, OutboundRejection::Uninterpreted},
    };
    for (const auto& c : cases) {
        // The row without a failure has no text to print, hence the fixed label.
        SCOPED_TRACE(c.failure ? failureText(*c.failure).toStdString() : "no failure");
        EXPECT_EQ(classifyOutboundRejection(c.failure, false), c.send);
        EXPECT_EQ(classifyOutboundRejection(c.failure, true), c.mutate);
    }
}

// A complete acknowledgement that the reader accepts. Tests change one field of their own copy, so
// a refusal can be put down to that field.
QJsonObject sentPayload() {
    return QJsonObject{{QStringLiteral("messageId"), QLatin1String(kOutboxMessage)},
                       {QStringLiteral("clientMessageId"), QLatin1String(kClient)},
                       {QStringLiteral("chatId"), QLatin1String(kOutboxChat)},
                       {QStringLiteral("senderAccountEnvelopeId"), QLatin1String(kSenderCopy)},
                       {QStringLiteral("recipientAccountEnvelopeId"), QLatin1String(kRecipientCopy)},
                       {QStringLiteral("createdAt"), QStringLiteral("2026-12-18T10:00:00.000000Z")},
                       {QStringLiteral("status"), QStringLiteral("sent")}};
}

// Turns the message acknowledgement into a mutation one by swapping the client id and the time for
// their mutation counterparts and adding the kind.
QJsonObject mutationPayload(const char* kind, const QJsonValue& revision) {
    QJsonObject payload = sentPayload();
    payload.remove(QStringLiteral("clientMessageId"));
    payload.remove(QStringLiteral("createdAt"));
    payload.insert(QStringLiteral("clientMutationId"), QLatin1String(kClient));
    payload.insert(QStringLiteral("mutatedAt"), QStringLiteral("2026-12-18T10:00:01.000000Z"));
    payload.insert(QStringLiteral("kind"), QLatin1String(kind));
    // Undefined leaves the key out, while Null writes an explicit null; the table below tests the
    // two separately.
    if (!revision.isUndefined()) payload.insert(QStringLiteral("revision"), revision);
    return payload;
}

// The payload as the WebSocket would hand it on: read back from its bytes (with a number written
// as `literal` where the revision goes, when given).
QJsonObject received(const QJsonObject& payload, const char* literal = nullptr) {
    QByteArray bytes = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // The search text matches compact JSON with revision 0 only, so the payload must be built with
    // 0; with another revision the literal would be dropped silently. Writing into the bytes
    // allows numbers a QJsonValue could not carry exactly, such as 99999999999999999999.
    if (literal) bytes.replace("\"revision\":0", QByteArray("\"revision\":") + literal);
    // The dereference relies on the bytes still being a JSON object, so a literal has to be a
    // valid JSON number.
    return *parseJsonObject(bytes);
}

TEST(OutboundAcceptance, AMessageAckIsReadWithinItsBound) {
    const std::optional<OutboundAcceptance> read =
        readOutboundAcceptance(CommandReply{QStringLiteral("message.ack"), sentPayload(), 2304}, kTextKind);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->record.messageId, QLatin1String(kOutboxMessage));
    EXPECT_EQ(read->record.clientMessageId, QLatin1String(kClient));
    // A message acknowledgement carries no revision, and the reader reports 0 for it.
    EXPECT_EQ(read->revision, 0);
    EXPECT_TRUE(readOutboundAcceptance(CommandReply{QStringLiteral("message.ack"), sentPayload(), 10},
                                       kAttachmentKind));

    // The size bound is inclusive: 2304 was accepted above with the same payload, and one more is
    // refused.
    EXPECT_FALSE(readOutboundAcceptance(CommandReply{QStringLiteral("message.ack"), sentPayload(), 2305}, kTextKind));
    // The payload is good here; the reply type alone does not fit a text row.
    EXPECT_FALSE(readOutboundAcceptance(CommandReply{QStringLiteral("message.mutation.ack"), sentPayload(), 10},
                                        kTextKind));
    QJsonObject delivered = sentPayload();
    delivered.insert(QStringLiteral("status"), QStringLiteral("delivered"));
    EXPECT_FALSE(readOutboundAcceptance(CommandReply{QStringLiteral("message.ack"), delivered, 10}, kTextKind));
    QJsonObject upper = sentPayload();
    // Ids are accepted in lower case only, not normalised.
    upper.insert(QStringLiteral("chatId"), QString::fromLatin1(kOutboxChat).toUpper());
    EXPECT_FALSE(readOutboundAcceptance(CommandReply{QStringLiteral("message.ack"), upper, 10}, kTextKind));
    QJsonObject missing = sentPayload();
    missing.remove(QStringLiteral("recipientAccountEnvelopeId"));
    EXPECT_FALSE(readOutboundAcceptance(CommandReply{QStringLiteral("message.ack"), missing, 10}, kTextKind));
}

// An edit must bring a whole revision that fits a signed 32-bit integer: 2147483647 is read,
// 2147483648 is refused. A revoke has no revision of its own, so null, absent and 0 all read as 0,
// and 1 is refused.
TEST(OutboundAcceptance, AMutationAckNeedsItsKindAndRevision) {
    const struct {
        const char* name;
        std::uint32_t rowKind;
        QJsonObject payload;
        std::optional<std::int32_t> revision;  // none: refused
    } cases[] = {
        {"edit 3", kEdit, received(mutationPayload("edit", 0), "3"), 3},
        {"edit largest", kEdit, received(mutationPayload("edit", 0), "2147483647"), 2147483647},
        {"edit without revision", kEdit, mutationPayload("edit", QJsonValue::Undefined), std::nullopt},
        {"edit null revision", kEdit, mutationPayload("edit", QJsonValue::Null), std::nullopt},
        {"edit revision too large", kEdit, received(mutationPayload("edit", 0), "2147483648"), std::nullopt},
        {"edit revision beyond 64 bits", kEdit, received(mutationPayload("edit", 0), "99999999999999999999"), std::nullopt},
        {"edit negative revision", kEdit, received(mutationPayload("edit", 0), "-3"), std::nullopt},
        {"edit fractional revision", kEdit, received(mutationPayload("edit", 0), "3.5"), std::nullopt},
        {"edit revision as text", kEdit, mutationPayload("edit", QStringLiteral("3")), std::nullopt},
        {"edit acknowledged as revoke", kEdit, received(mutationPayload("revoke", 0), "3"), std::nullopt},
        {"revoke null", kRevoke, mutationPayload("revoke", QJsonValue::Null), 0},
        {"revoke absent", kRevoke, mutationPayload("revoke", QJsonValue::Undefined), 0},
        {"revoke 0", kRevoke, received(mutationPayload("revoke", 0)), 0},
        {"revoke 1", kRevoke, received(mutationPayload("revoke", 0), "1"), std::nullopt},
        {"revoke kind missing", kRevoke,
         [] {
             // A null revision is fine for a revoke, which leaves the missing kind as the sole
             // ground for refusal.
             QJsonObject p = mutationPayload("revoke", QJsonValue::Null);
             p.remove(QStringLiteral("kind"));
             return p;
         }(),
         std::nullopt},
        {"revoke without mutatedAt", kRevoke,
         [] {
             // Built like the case above, with the time as the one missing field.
             QJsonObject p = mutationPayload("revoke", QJsonValue::Null);
             p.remove(QStringLiteral("mutatedAt"));
             return p;
         }(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<OutboundAcceptance> read =
            readOutboundAcceptance(CommandReply{QStringLiteral("message.mutation.ack"), c.payload, 100}, c.rowKind);
        // Must be an ASSERT, since both optionals are dereferenced below; a mismatch therefore
        // also ends the remaining cases.
        ASSERT_EQ(read.has_value(), c.revision.has_value());
        if (!read) continue;
        EXPECT_EQ(read->revision, *c.revision);
        // The mutation's id and time land in the same record fields a message uses:
        // clientMutationId in clientMessageId, mutatedAt in createdAt.
        EXPECT_EQ(read->record.clientMessageId, QLatin1String(kClient));
        EXPECT_EQ(read->record.createdAt, QStringLiteral("2026-12-18T10:00:01.000000Z"));
    }
    // The reverse of the type check for text rows: a payload accepted above is refused under
    // "message.ack".
    EXPECT_FALSE(readOutboundAcceptance(
        CommandReply{QStringLiteral("message.ack"), mutationPayload("revoke", QJsonValue::Null), 100}, kRevoke));
}

TEST(OwnKeyGeneration, TheHighestActiveOneIsUsed) {
    const auto entry = [](std::int64_t generation, const char* status) {
        return AccountKeyGeneration{generation, QLatin1String(status), QStringLiteral("{\"generation\":%1}").arg(generation)};
    };
    // Generation 4 is the highest but withdrawn, so 3 wins.
    EXPECT_EQ(highestActiveGeneration({entry(2, "active"), entry(3, "active"), entry(4, "withdrawn")}), entry(3, "active"));
    // Here the highest comes first, which rules out simply taking the last active entry.
    EXPECT_EQ(highestActiveGeneration({entry(7, "active"), entry(3, "active")}), entry(7, "active"));
    // With no active entry the answer is empty; it does not fall back to a withdrawn one.
    EXPECT_EQ(highestActiveGeneration({entry(4, "withdrawn")}), std::nullopt);
    EXPECT_EQ(highestActiveGeneration({}), std::nullopt);
}

}  // namespace
}  // namespace vesk::kit
