// Preparing one outbox row: the recipient's stored trust, the own highest active capability
// bundle, the chat's capability bundle bound to the recipient, the trust command, then the
// runtime seals the copies. Nothing is sent under a bundle the client could not check.
#include "kit/account_sync/outbound_transport.h"
#include "kit/account_sync/outbox_dispatch.h"

#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/runtime/account_status.h"
#include "kit/runtime/account_trust.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace vesk::kit {
namespace {

// The trust command the outbox gives (the inbox gives the other one).
constexpr std::uint8_t kOutboxTrustCommand = 0;

// A row step's disposition: Proceed comes back, SkipItem is RowSkipped, the rest is raised.
void requireRowStep(std::uint32_t status, AccountOperation operation) {
    const AccountDisposition disposition = checkedAccountDisposition(status, operation);
    // RowSkipped unwinds prepareOutboundRow, so no later step runs for this row.
    if (disposition == AccountDisposition::SkipItem) throw RowSkipped{};
    if (disposition != AccountDisposition::Proceed) throwFailure(WebSocketFailureKind::RuntimeRejected);
}

// The bundle's own "generation", when the text is a JSON object that carries one.
std::optional<std::int64_t> bundleGeneration(const std::optional<QJsonObject>& bundle) {
    // Text that did not parse and an object without a usable generation both end as nullopt, so
    // callers need one check for the two cases.
    if (!bundle) return std::nullopt;
    return readJsonPositiveInteger(bundle->value(QLatin1String("generation")));
}

}  // namespace

// Sends the same prepare request as a successful preparation, but with empty bundles, both flags
// false and revision 0. It never returns, and prepareOutboundRow relies on that: it dereferences
// own right after one call and has switch cases that end in another without a break.
void recordUnpreparableRow(OutboundTransport& transport, const AccountOutboundRow& row) {
    transport.socket.checkLease(transport.lease);
    const AccountOutboundAnswer answer = takeOutboundResult(transport.runtime.runAccountOutbound(
        AccountOutboundRequest::prepare(row, QString(), QString(), false, false, 0), transport.generation));
    const AccountDisposition disposition = checkedAccountDisposition(answer.status, AccountOperation::RowStep);
    // Even Proceed becomes RowSkipped: the runtime took the record, but the row itself has not
    // been prepared.
    if (disposition == AccountDisposition::Proceed || disposition == AccountDisposition::SkipItem) throw RowSkipped{};
    throwFailure(WebSocketFailureKind::RuntimeRejected);
}

// Each step feeds the next, and a failing one leaves by exception, so reaching the end means that
// the runtime prepared the row. The lease is checked again before each runtime call because the
// connection can change while a lookup is awaited. The transport is held by reference and must
// outlive the Task.
Task<void> prepareOutboundRow(OutboundTransport& transport, AccountOutboundRow row) {
    if (!row.preparation) throw Malformed{};
    const AccountOutboundPreparation preparation = *row.preparation;

    transport.socket.checkLease(transport.lease);
    const AccountTrustAnswer stored = runtimeValueOrThrow(
        transport.runtime.readAccountTrust(preparation.recipientUserId, preparation.recipientNumber, transport.generation));
    requireRowStep(stored.status, AccountOperation::TrustRead);
    // This revision goes into the trust check and the trust command; the final prepare uses the
    // newer answer's trustRevision instead.
    const std::int64_t trustRevision = static_cast<std::int64_t>(stored.trustRevision);

    Task<AccountKeysOutcome> keyLookup = fetchAccountKeys(transport.lookupContext, transport.bearerToken);
    const AccountKeysOutcome keys = co_await keyLookup;
    switch (keys.kind) {
    case AccountKeysKind::Fetched:
        break;
    case AccountKeysKind::Unauthorized:
        throwFailure(WebSocketFailureKind::AuthenticationRequired);
    case AccountKeysKind::RetryLater:
        throw SideRequestDeferred{};
    case AccountKeysKind::Malformed:
        throw Malformed{};
    }
    const std::optional<AccountKeyGeneration> own = highestActiveGeneration(keys.generations);
    if (!own) recordUnpreparableRow(transport, row);
    // An empty optional compares unequal to a number, so this refuses an unreadable bundle as well
    // as one that says 3 in a generation listed as 4.
    if (bundleGeneration(parseJsonObject(own->capabilityBundle.toUtf8())) != own->generation) throw Malformed{};

    // The runtime must still answer after the request.
    transport.socket.checkLease(transport.lease);
    // The listed rows are not used; only the status of the answer is judged.
    const AccountOutboundAnswer listed = takeOutboundResult(
        transport.runtime.runAccountOutbound(AccountOutboundRequest::pending(QString()), transport.generation));
    checkedAccountDisposition(listed.status, AccountOperation::Listing);

    // No generation is asked for, so the peer's number is read from the returned bundle below.
    Task<ChatAccountCapability> capabilityLookup =
        fetchChatAccountCapability(transport.lookupContext, transport.bearerToken, preparation.chatId, std::nullopt);
    const ChatAccountCapability capability = co_await capabilityLookup;
    switch (capability.kind) {
    case ChatCapabilityKind::Fetched:
        // A withdrawn capability arrives as Fetched and is handled like a 403 or 404.
        if (!capability.active) recordUnpreparableRow(transport, row);
        break;
    case ChatCapabilityKind::NotFound:
    case ChatCapabilityKind::Forbidden:
        recordUnpreparableRow(transport, row);
    case ChatCapabilityKind::Unauthorized:
        throwFailure(WebSocketFailureKind::AuthenticationRequired);
    case ChatCapabilityKind::RetryLater:
        throw SideRequestDeferred{};
    case ChatCapabilityKind::Malformed:
        throw Malformed{};
    }

    const std::optional<QJsonObject> peer = parseJsonObject(capability.capabilityBundle.toUtf8());
    const std::optional<std::int64_t> peerGeneration = bundleGeneration(peer);
    // Once this passes, peer is known to hold an object, which makes the dereference on the next
    // step valid.
    if (!peerGeneration) throw Malformed{};
    const QJsonValue subjectValue = peer->value(QLatin1String("subjectUserId"));
    if (!subjectValue.isString()) throw Malformed{};
    const QString subject = subjectValue.toString();
    // A row without a recipient user id takes the bundle's subject as its recipient; a row that
    // names one accepts that subject alone.
    if (!preparation.recipientUserId.isEmpty() && subject != preparation.recipientUserId) throw Malformed{};
    if (!isValidTrustTarget(subject, preparation.recipientNumber, capability.capabilityBundle, *peerGeneration,
                            trustRevision)) {
        throw Malformed{};
    }

    transport.socket.checkLease(transport.lease);
    const AccountTrustAnswer trusted = runtimeValueOrThrow(transport.runtime.commandAccountTrust(
        subject, preparation.recipientNumber, capability.capabilityBundle, *peerGeneration, trustRevision,
        kOutboxTrustCommand, transport.generation));
    // The trust step must come back as Proceed before the bundles are handed over for sealing; a
    // skip here leaves the row unprepared.
    requireRowStep(trusted.status, AccountOperation::RowStep);

    transport.socket.checkLease(transport.lease);
    const AccountOutboundAnswer prepared = takeOutboundResult(transport.runtime.runAccountOutbound(
        AccountOutboundRequest::prepare(row, own->capabilityBundle, capability.capabilityBundle, true, true,
                                        trusted.trustRevision),
        transport.generation));
    requireRowStep(prepared.status, AccountOperation::RowStep);
}

}  // namespace vesk::kit
