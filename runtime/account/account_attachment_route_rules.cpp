/*
 * Decides whether an attachment route is acceptable, whether two routes are equal and whether an
 * outbox record belongs to a route. Intents are judged by the shared outbound rules, but a route's
 * intent lacks a body and descriptor, so validation and record matching each build an adjusted
 * copy field by field and pass that on. A field added to the intent must be copied in both places,
 * or the shared rules will see its default value.
 */
#include "account/account_attachment_route_rules.h"

#include "account/account_identifiers.h"
#include "account/account_outbound_rules.h"
#include "core/text_values.h"

#include <algorithm>
#include <optional>

namespace vesk::runtime {
namespace {

constexpr std::string_view kRouteProbeBody = "route";

// Compares as unsigned because char may be signed, which would make bytes from 0x80 up negative.
// Empty text passes, so the caller tests for that itself.
bool isPrintableRouteText(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte <= 0x7e;
    });
}

// The widths of the route table's id columns; checked before the intent rules so an oversized
// text is refused without further work.
bool idsFitColumns(const AccountOutboundIntent& intent, std::string_view outboxId) {
    // Only sizes are measured here: an empty or misshapen id passes and is left to the later
    // checks.
    for (const std::string_view id : {std::string_view(intent.submissionId), std::string_view(intent.chatId),
                                      std::string_view(intent.senderUserId), std::string_view(intent.senderDeviceId),
                                      std::string_view(intent.recipientUserId),
                                      std::string_view(intent.replyToMessageId), outboxId}) {
        if (id.size() > kAccountUuidTextBytes) return false;
    }
    return intent.senderSecurityAccountId.size() <= kAccountSecurityIdMaxBytes &&
           intent.recipientSecurityAccountId.size() <= kAccountSecurityIdMaxBytes;
}

// The route's intent checked by the outbound intent rules: a route has no descriptor yet, so it
// is taken as a text message with a placeholder body.
bool intentPassesAsText(const AccountOutboundIntent& intent) {
    AccountOutboundIntent probe;
    probe.submissionId = intent.submissionId;
    probe.chatId = intent.chatId;
    probe.senderUserId = intent.senderUserId;
    probe.senderSecurityAccountId = intent.senderSecurityAccountId;
    probe.senderDeviceId = intent.senderDeviceId;
    probe.recipientUserId = intent.recipientUserId;
    probe.recipientSecurityAccountId = intent.recipientSecurityAccountId;
    probe.body = SensitiveBytes(std::vector<std::uint8_t>(kRouteProbeBody.begin(), kRouteProbeBody.end()));
    probe.replyToMessageId = intent.replyToMessageId;
    probe.relationRevision = intent.relationRevision;
    // Kind and body are the two values replaced, and the descriptor stays empty; the rest is the
    // route's own, so a bad id or revision still fails.
    probe.kind = std::string(kOutboundKindText);
    probe.targetMessageId = intent.targetMessageId;
    probe.expectedRevision = intent.expectedRevision;
    return isValidOutboundIntent(probe);
}

}  // namespace

bool AccountAttachmentRoute::isValid() const {
    // A std::string can carry a zero byte, which code reading it as C text would take for its end.
    if (transferId.empty() || transferId.size() > kAttachmentRouteTransferIdMaxBytes ||
        transferId.find('\0') != std::string::npos) {
        return false;
    }
    if (generation <= 0) return false;
    // The text probe replaces kind and body and leaves out the descriptor, so wrong values in
    // these three would go unnoticed if they were not refused here.
    if (intent.kind != kOutboundKindAttachment || !intent.body.empty() || !intent.attachmentDescriptor.empty()) {
        return false;
    }
    if (createdAt.empty() || createdAt.size() > kAttachmentRouteCreatedAtMaxBytes || !isPrintableRouteText(createdAt)) {
        return false;
    }
    // Metadata is limited in size only; its content is not looked at and it may be empty.
    if (metadata.size() > kAttachmentRouteMetadataMaxBytes) return false;
    if (!idsFitColumns(intent, outboxId) || !intentPassesAsText(intent)) return false;
    // An empty outbox id is accepted, while a filled one must be a UUID other than nil.
    return outboxId.empty() || isNonNilUuidText(outboxId);
}

// Times are compared in parsed form, not as written. A time that does not parse makes the routes
// unequal, even for a route compared with itself. The outbox id is not compared, so filling it in
// leaves a route equal to its earlier self.
bool AccountAttachmentRoute::operator==(const AccountAttachmentRoute& other) const {
    const std::optional<std::string> time = parseUtcTimestamp(createdAt);
    if (!time || *time != parseUtcTimestamp(other.createdAt)) return false;
    return transferId == other.transferId && generation == other.generation &&
           sameOutboundSubmission(intent, other.intent) && metadata == other.metadata;
}

bool outboundRecordMatchesRoute(const AccountOutboundRecord& record, const AccountOutboundIntent& routeIntent) {
    // A copy without the descriptor: it carries the file's keys and is not compared.
    const AccountOutboundIntent& source = record.intent;
    AccountOutboundIntent copy;
    copy.submissionId = source.submissionId;
    copy.chatId = source.chatId;
    copy.senderUserId = source.senderUserId;
    copy.senderSecurityAccountId = source.senderSecurityAccountId;
    copy.senderDeviceId = source.senderDeviceId;
    copy.recipientUserId = source.recipientUserId;
    copy.recipientSecurityAccountId = source.recipientSecurityAccountId;
    copy.body = source.body;
    copy.replyToMessageId = source.replyToMessageId;
    // Taken from the route, so this field cannot cause a mismatch: with 7 in the record and 5 in
    // the route, both sides show 5.
    copy.relationRevision = routeIntent.relationRevision;
    copy.kind = source.kind;
    copy.targetMessageId = source.targetMessageId;
    copy.expectedRevision = source.expectedRevision;
    return sameOutboundSubmission(copy, routeIntent);
}

}  // namespace vesk::runtime
