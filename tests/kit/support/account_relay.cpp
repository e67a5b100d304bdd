/*
 * Turns a submission payload into the acceptance a sender gets back and the two envelopes the
 * accounts would fetch, with no network involved. accept() checks the payload, fills the
 * acceptance from the submission and the relay's counters, then builds both copies from that
 * acceptance, so ids and times agree across all three. The counters belong to the object, so the
 * parties to one conversation need to share an instance for envelope ids and sequence numbers to
 * carry on from one submission to the next.
 */
#include "kit/support/account_relay.h"

#include "kit/json/json_document.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace vesk::kit::testing {
namespace {

// A missing member, or one that is not a string, reads as an empty string, so an incomplete
// submission is relayed with blank fields rather than refused.
QString textOf(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); }

}  // namespace

// The counter is written as 12 hexadecimal digits: the first submission takes 000000000001 for the
// sender's copy and 000000000002 for the recipient's, and the tenth id ends in 00000000000a.
QString AccountRelay::nextEnvelopeId() {
    return QStringLiteral("5e000000-0000-4000-8000-%1").arg(++ids_, 12, 16, QLatin1Char('0'));
}

QByteArray AccountRelay::envelopeBytes(const QJsonObject& envelope) {
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

// Both refusals come before any counter moves, so a refused payload leaves no gap in ids, times or
// sequences.
std::optional<RelayedSubmission> AccountRelay::accept(const QByteArray& payload, const RelaySender& sender) {
    const std::optional<QJsonObject> parsed = parseJsonObject(payload);
    if (!parsed || !parsed->value(QLatin1String("accountArtifact")).isObject()) return std::nullopt;
    const QJsonObject& submission = *parsed;
    const QString kind = textOf(submission, "kind");
    const bool mutation = kind == QLatin1String("edit") || kind == QLatin1String("revoke");

    RelayedSubmission relayed;
    OutboundMessageRecord& acceptance = relayed.acceptance;
    // A mutation names the message it changes; its own id travels as the client id.
    acceptance.messageId = textOf(submission, "messageId");
    acceptance.clientMessageId = textOf(submission, mutation ? "clientMutationId" : "clientMessageId");
    acceptance.chatId = textOf(submission, "chatId");
    acceptance.senderAccountEnvelopeId = nextEnvelopeId();
    acceptance.recipientAccountEnvelopeId = nextEnvelopeId();
    // The service's 27-character UTC time, the same on the acceptance and both copies.
    acceptance.createdAt = QStringLiteral("2026-12-18T10:00:%1.000000Z").arg(clock_++ % 60, 2, 10, QLatin1Char('0'));
    acceptance.status = QStringLiteral("sent");
    if (kind == QLatin1String("edit")) {
        // An edit that expects revision 3 gives 4. An absent expectedRevision reads as 0 and gives
        // 1.
        relayed.revision =
            static_cast<std::int32_t>(submission.value(QLatin1String("expectedRevision")).toInteger()) + 1;
    }

    const QString recipientUserId = textOf(submission, "logicalRecipientUserId");
    const QString senderNumber = textOf(submission, "senderSecurityAccountId");
    const QString recipientNumber = textOf(submission, "logicalRecipientSecurityAccountId");
    const QJsonObject artifacts = submission.value(QLatin1String("accountArtifact")).toObject();
    // Reads the acceptance by reference, so it may run only once the ids and createdAt above are
    // set.
    const auto copy = [&](const char* artifactKey, const QString& envelopeId, int role, const QString& ownerUserId,
                          const QString& ownerNumber) {
        const QJsonObject artifact = artifacts.value(QLatin1String(artifactKey)).toObject();
        QJsonObject e;
        e.insert(QStringLiteral("accountEnvelopeId"), envelopeId);
        e.insert(QStringLiteral("messageId"), acceptance.messageId);
        e.insert(QStringLiteral("clientMessageId"), acceptance.clientMessageId);
        e.insert(QStringLiteral("chatId"), acceptance.chatId);
        e.insert(QStringLiteral("kind"), kind);
        e.insert(QStringLiteral("senderUserId"), sender.userId);
        e.insert(QStringLiteral("senderSecurityAccountId"), senderNumber);
        e.insert(QStringLiteral("senderDeviceId"), sender.deviceId);
        e.insert(QStringLiteral("logicalRecipientUserId"), recipientUserId);
        e.insert(QStringLiteral("logicalRecipientSecurityAccountId"), recipientNumber);
        e.insert(QStringLiteral("copyOwnerUserId"), ownerUserId);
        e.insert(QStringLiteral("copyOwnerSecurityAccountId"), ownerNumber);
        // This follows the copy's owner, not the logical recipient: on the sender's copy it is the
        // sender's own user id.
        e.insert(QStringLiteral("recipientUserId"), ownerUserId);
        e.insert(QStringLiteral("copyRole"), role);
        e.insert(QStringLiteral("senderSigningGeneration"), submission.value(QLatin1String("senderSigningGeneration")));
        // An absent artifact member is an undefined value, and inserting that into a QJsonObject
        // adds no key, so the gap shows in the envelope.
        e.insert(QStringLiteral("generation"), artifact.value(QLatin1String("generation")));
        e.insert(QStringLiteral("header"), artifact.value(QLatin1String("header")));
        e.insert(QStringLiteral("ciphertext"), artifact.value(QLatin1String("ciphertext")));
        e.insert(QStringLiteral("nonce"), artifact.value(QLatin1String("nonce")));
        e.insert(QStringLiteral("scheme"), artifact.value(QLatin1String("scheme")));
        e.insert(QStringLiteral("cryptoVersion"), artifact.value(QLatin1String("cryptoVersion")));
        // A new owner starts from 0, so its first copy gets 1. Use seq for order, since the
        // seconds in createdAt start again after 60 submissions.
        e.insert(QStringLiteral("seq"), static_cast<qint64>(++seqs_[ownerUserId]));
        e.insert(QStringLiteral("createdAt"), acceptance.createdAt);
        e.insert(QStringLiteral("deliveryState"), QStringLiteral("pending"));
        return e;
    };
    relayed.recipientCopy =
        copy("recipientCopy", acceptance.recipientAccountEnvelopeId, 2, recipientUserId, recipientNumber);
    relayed.senderCopy = copy("senderCopy", acceptance.senderAccountEnvelopeId, 1, sender.userId, senderNumber);
    return relayed;
}

}  // namespace vesk::kit::testing
