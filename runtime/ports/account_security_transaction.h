// One account-security transaction: the interface handed to the account services' callbacks.
// The store's runner (store/account/account_security_runner.h) opens, scopes and finishes it.
//
// Every operation acts on the rows of the transaction's profile only. Expected outcomes are
// AccountSecurityStatus values; storage failures and corrupt rows are raised inside the store and
// become a rollback and status 7 in the runner, so no storage text ever leaves it. A non-zero
// status of one operation rolls nothing back by itself: the callback decides by its answer.
#pragma once

#include "ports/account_security_status.h"
#include "ports/message_mutation_apply_result.h"
#include "ports/message_mutation_command.h"
#include "ports/runtime_read_model_records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

struct AccountAttachmentRoute;
struct AccountBootstrap;
struct AccountInboundEnvelopeV2;
struct AccountInboundRecord;
struct AccountMessageDisclosure;
struct AccountOpenedAttachmentMessage;
struct AccountOpenedMessage;
struct AccountOutboundRecord;
struct AccountTrustSnapshot;
struct AttachmentTransfer;

// The operations exist in this fixed slot order (destructor first); the order is part of the
// interface and never changes. Envelope arguments identify an inbox entry by their account
// envelope id. An object lives only for the duration of the callback and must not be kept.
class AccountSecurityTransaction {
public:
    virtual ~AccountSecurityTransaction() = default;

    // Bootstrap: the own account of the profile, written once.
    virtual AccountSecurityStatus loadBootstrap(AccountBootstrap& out) = 0;
    virtual AccountSecurityStatus saveBootstrap(const AccountBootstrap& bootstrap) = 0;

    // Trust, keys and notices of the other accounts.
    virtual AccountSecurityStatus loadTrust(std::string_view securityId, AccountTrustSnapshot& out) = 0;
    virtual AccountSecurityStatus saveTrust(const AccountTrustSnapshot& snapshot) = 0;
    virtual AccountSecurityStatus dismissNotice(std::string_view securityId, std::uint32_t notice) = 0;

    // Account inbox.
    virtual AccountSecurityStatus admitInbox(const AccountInboundEnvelopeV2& envelope,
                                             AccountInboundRecord& out) = 0;
    virtual AccountSecurityStatus admitInboxWithLimit(const AccountInboundEnvelopeV2& envelope,
                                                      AccountInboundRecord& out, std::uint64_t limit) = 0;
    virtual AccountSecurityStatus loadInboxEntry(const AccountInboundEnvelopeV2& envelope,
                                                 AccountInboundRecord& out) = 0;
    virtual AccountSecurityStatus pendingInboxEntries(bool settled, std::uint64_t limit,
                                                      std::vector<AccountInboundRecord>& out,
                                                      std::int64_t afterSeq) = 0;
    virtual AccountSecurityStatus markInboxBlocked(const AccountInboundEnvelopeV2& envelope,
                                                   std::string_view reason) = 0;
    virtual AccountSecurityStatus markInboxRejected(const AccountInboundEnvelopeV2& envelope,
                                                    std::string_view reason) = 0;
    virtual AccountSecurityStatus markInboxRejectConfirmed(const AccountInboundEnvelopeV2& envelope,
                                                           std::string_view messageId, std::int64_t seq) = 0;

    // Applying opened account messages and mutations.
    virtual AccountSecurityStatus applyAccountMessage(const AccountInboundEnvelopeV2& envelope,
                                                      const AccountOpenedMessage& message,
                                                      std::int64_t generation) = 0;
    virtual AccountSecurityStatus applyAccountAttachmentMessage(const AccountInboundEnvelopeV2& envelope,
                                                                const AccountOpenedAttachmentMessage& message,
                                                                std::int64_t generation) = 0;
    virtual AccountSecurityStatus findMessageMutation(const MessageMutationCommand& command) = 0;
    virtual AccountSecurityStatus markInboxApplied(const AccountInboundEnvelopeV2& envelope) = 0;
    virtual AccountSecurityStatus loadProjectionKind(std::string_view messageId, std::string_view conversationId,
                                                     ProjectionKind& kind, ProjectionState& state, bool& outgoing) = 0;
    virtual AccountSecurityStatus loadMessageForDisclosure(std::string_view messageId,
                                                           AccountMessageDisclosure& out) = 0;
    virtual AccountSecurityStatus markInboxAckConfirmed(const AccountInboundEnvelopeV2& envelope,
                                                        std::string_view messageId, std::int64_t seq) = 0;

    // Closed envelopes and the history frontier.
    virtual AccountSecurityStatus markEnvelopeClosed(std::string_view envelopeId) = 0;
    virtual AccountSecurityStatus isEnvelopeClosed(std::string_view envelopeId, bool& closed) = 0;
    virtual AccountSecurityStatus historyFrontier(std::int64_t& afterSeq) = 0;
    virtual AccountSecurityStatus advanceHistoryFrontier(std::int64_t seq, std::int64_t& afterSeq) = 0;

    // Account outbox, outbound projections and attachment routes.
    virtual AccountSecurityStatus findOutboxById(std::string_view outboxId, AccountOutboundRecord& out) = 0;
    virtual AccountSecurityStatus findOutboxBySubmission(std::string_view submissionId,
                                                         AccountOutboundRecord& out) = 0;
    virtual AccountSecurityStatus insertOutbox(const AccountOutboundRecord& record) = 0;
    virtual AccountSecurityStatus saveOutboundProjection(const AccountOutboundRecord& record,
                                                         std::int64_t generation) = 0;
    virtual AccountSecurityStatus admitAttachmentRoute(const AccountAttachmentRoute& route,
                                                       std::string_view messageId,
                                                       std::string_view clientMessageId) = 0;
    // Only the route's transfer id is used.
    virtual AccountSecurityStatus findAttachmentMessage(const AccountAttachmentRoute& route,
                                                        std::string& messageId,
                                                        std::string& clientMessageId) = 0;
    virtual AccountSecurityStatus createOutboundAttachmentTransfer(const AttachmentTransfer& transfer) = 0;
    virtual AccountSecurityStatus recordAttachmentReuseDecision(std::string_view transferId) = 0;
    virtual AccountSecurityStatus hasAttachmentCorrelation(std::string_view transferId,
                                                           AccountAttachmentRoute& route,
                                                           AttachmentTransfer& transfer) = 0;
    virtual AccountSecurityStatus bindAttachmentRouteOutbox(const AccountAttachmentRoute& route,
                                                            const AccountOutboundRecord& record) = 0;
    virtual AccountSecurityStatus directRelationRevision(std::string_view conversationId,
                                                         std::int64_t& revision) = 0;
    // cursor: a transfer id, or empty to start at the beginning.
    virtual AccountSecurityStatus pendingAttachmentRoutes(std::uint64_t limit, std::string_view cursor,
                                                          std::vector<AccountAttachmentRoute>& out) = 0;
    virtual AccountSecurityStatus updateOutbox(const AccountOutboundRecord& record,
                                               std::int64_t expectedRevision, std::int64_t generation) = 0;
    // cursor: an outbox id, or empty to start at the beginning.
    virtual AccountSecurityStatus pendingOutbox(std::uint64_t limit, std::string_view cursor,
                                                std::vector<AccountOutboundRecord>& out) = 0;
    // Whether this device knows a revoke of the message `messageId` of `conversationId`: a revoke
    // record of it in the account outbox, live or given up, or the message stored as revoked (as
    // an accepted revoke leaves it).
    virtual AccountSecurityStatus knowsRevokeOf(std::string_view conversationId, std::string_view messageId,
                                                bool& known) = 0;
};

// The work of one account transaction; true asks for a commit.
using AccountSecurityCallback = std::function<bool(AccountSecurityTransaction&)>;

// Applies a message mutation nested inside the open account transaction, on the same thread.
using MessageMutationApplier = std::function<MessageMutationApplyResult(const MessageMutationCommand&)>;

}  // namespace vesk::runtime
