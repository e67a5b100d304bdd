/*
 * Turns the payloads of send decisions and mutation events into runtime records, and runtime
 * status codes into the few outcomes the frame handlers act on. The readers check every field they
 * need before they hand out a record, so a caller gets a complete one or none. The classifiers
 * send any status they do not name to Refused, which the handlers answer by ending the attempt
 * without an acknowledgement.
 */
#include "kit/websocket/live_event_rows.h"

#include "kit/auth/send_decision_name.h"
#include "kit/json/json_readers.h"
#include "kit/numbers.h"
#include "kit/websocket/server_frame.h"

#include <limits>

namespace vesk::kit {
namespace {

constexpr std::uint32_t kMaxUnsigned32 = std::numeric_limits<std::uint32_t>::max();

std::optional<QString> textField(const QJsonObject& object, const char* name) {
    return readJsonText(object.value(QLatin1String(name)));
}

// An edit's body: an object of "version" 1 and a "ciphertext" text, whose UTF-8 is the mutation.
std::optional<QByteArray> editCiphertext(const QJsonObject& payload) {
    const QJsonValue body = payload.value(QLatin1String("body"));
    if (!body.isObject()) return std::nullopt;
    const QJsonObject fields = body.toObject();
    const std::optional<std::int64_t> version = readJsonPositiveInteger(fields.value(QLatin1String("version")));
    const std::optional<QString> ciphertext = textField(fields, "ciphertext");
    // Comparing optionals covers both faults at once: a missing or malformed version is empty and
    // differs from 1, just as version 2 does.
    if (version != std::optional<std::int64_t>(1) || !ciphertext) return std::nullopt;
    return ciphertext->toUtf8();
}

}  // namespace

DecisionEvent readDecisionEvent(const QJsonObject& payload) {
    // The reading starts as InvalidRecord, so each early return below reports a broken record
    // without setting anything.
    DecisionEvent event;
    const std::optional<QString> chatId = textField(payload, "chatId");
    const QJsonValue decision = payload.value(QLatin1String("messageSendDecision"));
    if (!chatId || !decision.isObject()) return event;
    const QJsonObject fields = decision.toObject();
    const std::optional<QString> code = textField(fields, "code");
    const std::optional<std::int64_t> relationRevision =
        readJsonPositiveInteger(fields.value(QLatin1String("relationRevision")));
    const std::optional<std::int64_t> decisionVersion =
        readJsonPositiveInteger(fields.value(QLatin1String("decisionVersion")));
    if (!code || !relationRevision || !decisionVersion) return event;
    // Decoding comes after the field checks, so a record with both an unknown code and a bad
    // number counts as InvalidRecord, not UnknownDecision.
    const std::optional<SendDecisionCode> known = decodeSendDecisionCode(*code);
    if (!known) {
        event.reading = DecisionEventReading::UnknownDecision;
        return event;
    }
    event.reading = DecisionEventReading::Readable;
    event.chatId = *chatId;
    // Both numbers are positive at this point, so the casts to unsigned keep their values.
    event.decision = SendDecision{static_cast<std::int32_t>(numberOf(*known)),
                                  static_cast<std::uint64_t>(*relationRevision),
                                  static_cast<std::uint64_t>(*decisionVersion)};
    return event;
}

std::optional<LiveMessageMutation> readMutationEvent(const QString& type, const QJsonObject& payload,
                                                     const QString& resumeCursor, const QString& userId,
                                                     const QString& deviceId) {
    const std::optional<QString> messageId = readUuidField(payload, QStringLiteral("messageId"));
    const std::optional<QString> chatId = readUuidField(payload, QStringLiteral("chatId"));
    const std::optional<QString> clientMutationId = readUuidField(payload, QStringLiteral("clientMutationId"));
    const std::optional<QString> actorUserId = readUuidField(payload, QStringLiteral("actorUserId"));
    const std::optional<QString> mutatedAt = textField(payload, "mutatedAt");
    // These five fields are required of all three event types, a hide included.
    if (!messageId || !chatId || !clientMutationId || !actorUserId || !mutatedAt) return std::nullopt;

    LiveMessageMutation mutation;
    mutation.resumeCursor = resumeCursor;
    mutation.chatId = *chatId;
    mutation.messageId = *messageId;
    mutation.clientMutationId = *clientMutationId;
    mutation.actorUserId = *actorUserId;
    mutation.userId = userId;
    mutation.deviceId = deviceId;
    mutation.mutationTime = *mutatedAt;
    // A hide is complete here: it names no devices and carries no bytes or revisions, so those
    // members keep their defaults.
    if (type == QLatin1String("message.hide")) {
        mutation.kind = numberOf(LiveMutationKind::Hide);
        return mutation;
    }
    if (type != QLatin1String("message.revoke") && type != QLatin1String("message.edit")) return std::nullopt;

    const std::optional<QString> senderDeviceId = readUuidField(payload, QStringLiteral("senderDeviceId"));
    const std::optional<QString> recipientDeviceId = readUuidField(payload, QStringLiteral("recipientDeviceId"));
    // A revoke or edit meant for another device is refused as a whole, which the caller treats
    // like a malformed event.
    if (!senderDeviceId || !recipientDeviceId || *recipientDeviceId != deviceId) return std::nullopt;
    mutation.senderDeviceId = *senderDeviceId;

    if (type == QLatin1String("message.revoke")) {
        const std::optional<QString> artifact = textField(payload, "authenticatedMutationArtifact");
        if (!artifact) return std::nullopt;
        mutation.kind = numberOf(LiveMutationKind::Revoke);
        // The text is passed on as UTF-8 without being decoded or verified here.
        mutation.bytes = artifact->toUtf8();
        return mutation;
    }
    const std::optional<std::uint32_t> expected = readUnsigned32(payload.value(QLatin1String("expectedRevision")));
    const std::optional<std::uint32_t> revision = readUnsigned32(payload.value(QLatin1String("revision")));
    const std::optional<QByteArray> ciphertext = editCiphertext(payload);
    // Expected 4 with revision 5 passes, while 4 with 6 does not. The maximum is ruled out before
    // the addition, because 4294967295 + 1 wraps to 0 and a revision of 0 would then match.
    if (!expected || !revision || !ciphertext || *expected >= kMaxUnsigned32 || *revision != *expected + 1) {
        return std::nullopt;
    }
    mutation.kind = numberOf(LiveMutationKind::Edit);
    mutation.expectedRevision = *expected;
    mutation.revision = *revision;
    mutation.bytes = *ciphertext;
    return mutation;
}

LiveAdmission classifyLiveAdmission(std::uint32_t status) {
    switch (status) {
    case VESK_RUNTIME_ADMIT_STORED:
    // An event sent again after a lost acknowledgement may already be stored; counting it as
    // journaled lets it be drained and acknowledged instead of failing.
    case VESK_RUNTIME_ADMIT_ALREADY_STORED:
    case VESK_RUNTIME_ADMIT_STORED_NEWER_DECISION_KEPT:
    case VESK_RUNTIME_ADMIT_STORED_CONFLICTING_DECISION_KEPT:
        return LiveAdmission::Journaled;
    case VESK_RUNTIME_ADMIT_CURSOR_NOT_AFTER:
        return LiveAdmission::Behind;
    case VESK_RUNTIME_ADMIT_INVALID:
        return LiveAdmission::Invalid;
    case VESK_RUNTIME_ADMIT_STALE:
        return LiveAdmission::Stale;
    default:
        return LiveAdmission::Refused;
    }
}

bool isUnadoptedDecision(std::uint32_t status) {
    // A subset of the statuses classifyLiveAdmission calls Journaled; a status added here should
    // be handled there too, or its event ends as Refused.
    return status == VESK_RUNTIME_ADMIT_STORED_NEWER_DECISION_KEPT ||
           status == VESK_RUNTIME_ADMIT_STORED_CONFLICTING_DECISION_KEPT;
}

MutationAdoption classifyMutationAdoption(std::uint32_t status) {
    switch (status) {
    case VESK_RUNTIME_APPLY_MUTATION_APPLIED:
    case VESK_RUNTIME_APPLY_MUTATION_PENDING:
    // Duplicate and superseded mutations count as applied, so a repeated event is acknowledged and
    // does not come back on every connection.
    case VESK_RUNTIME_APPLY_MUTATION_DUPLICATE:
    case VESK_RUNTIME_APPLY_MUTATION_SUPERSEDED:
        return MutationAdoption::Applied;
    case VESK_RUNTIME_APPLY_MUTATION_STALE:
        return MutationAdoption::Stale;
    case VESK_RUNTIME_APPLY_MUTATION_INVALID:
        return MutationAdoption::Violation;
    // A failed decryption is not treated as a malformed record: the event is not quarantined, its
    // cursor stays unacknowledged and the attempt ends as TransportUnavailable.
    case VESK_RUNTIME_APPLY_MUTATION_DECRYPT_FAILED:
    case VESK_RUNTIME_APPLY_MUTATION_FAILED:
        return MutationAdoption::Unavailable;
    default:
        return MutationAdoption::Refused;
    }
}

}  // namespace vesk::kit
