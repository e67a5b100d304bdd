// The trust side request of the answer batch: for a copy that waits for its sender's keys, read what the runtime
// knows of the sender, ask the service for the chat's account capability of the sender's key generation (with the
// bearer token of the current connection, read at that moment) and hand it to the runtime as the inbox's trust
// command. The trust revision read is handed back unchanged, so the runtime refuses a command made over a trust that
// changed meanwhile.
#include "kit/account_sync/account_inbox_context.h"

#include "kit/runtime/account_status.h"
#include "kit/runtime/account_trust.h"

namespace vesk::kit {
namespace {

// The inbox's trust command (the outbox sends command 0).
constexpr std::uint8_t kInboxTrustCommand = 1;

}  // namespace

Task<bool> resolveSenderTrust(AccountInboxContext* context, QString chatId, QString senderUserId, QString senderNumber,
                              std::int64_t accountGeneration) {
    context->socket->checkLease(context->lease);
    const AccountTrustAnswer read =
        valueOrFailure(context->runtime->readAccountTrust(senderUserId, senderNumber, context->generation));
    const AccountDisposition readDisposition = checkedInboxDisposition(read.status, AccountOperation::TrustRead);
    if (readDisposition == AccountDisposition::SkipItem) co_return false;
    if (readDisposition != AccountDisposition::Proceed) throwFailure(WebSocketFailureKind::RuntimeRejected);
    const auto trustRevision = static_cast<std::int64_t>(read.trustRevision);

    const QString bearerToken = context->socket->leaseBearerToken(context->lease);
    auto lookup = fetchChatAccountCapability(context->keyLookup, bearerToken, chatId, accountGeneration);
    const ChatAccountCapability capability = co_await lookup;
    switch (capability.kind) {
    case ChatCapabilityKind::Fetched:
        break;
    case ChatCapabilityKind::NotFound:
    case ChatCapabilityKind::Forbidden:
        co_return false;
    case ChatCapabilityKind::Unauthorized:
        throwFailure(WebSocketFailureKind::AuthenticationRequired);
    case ChatCapabilityKind::RetryLater:
        throw AccountInboxKeysDeferred{};
    case ChatCapabilityKind::Malformed:
        throw AccountInboxMalformed{};
    }

    if (!isValidTrustTarget(senderUserId, senderNumber, capability.capabilityBundle, accountGeneration,
                            trustRevision)) {
        throw AccountInboxMalformed{};
    }
    context->socket->checkLease(context->lease);
    const AccountTrustAnswer commanded = valueOrFailure(context->runtime->commandAccountTrust(
        senderUserId, senderNumber, capability.capabilityBundle, accountGeneration, trustRevision, kInboxTrustCommand,
        context->generation));
    const AccountDisposition commandDisposition = checkedInboxDisposition(commanded.status, AccountOperation::RowStep);
    if (commandDisposition == AccountDisposition::Proceed) co_return true;
    if (commandDisposition == AccountDisposition::SkipItem) co_return false;
    throwFailure(WebSocketFailureKind::RuntimeRejected);
}

}  // namespace vesk::kit
