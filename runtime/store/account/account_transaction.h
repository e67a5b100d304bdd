// The store's own AccountSecurityTransaction: one object per runner call, on the runner's stack.
// It is never handed out beyond the callback.
#pragma once

#include "store/account/account_security_runner.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace vesk::runtime::account_store {

// Carries the connection, profile and applier that the operations share, so no method takes a
// profile and a caller cannot name another one. It neither begins nor ends the database
// transaction: the runner builds it after the profile scope is claimed, and the callback's bool
// decides between commit and rollback. A refusal such as conflict therefore undoes nothing by
// itself; the callback has to answer false. A StoreFailure that leaves the callback reaches the
// runner and rolls everything back.
class Transaction final : public AccountSecurityTransaction {
public:
    // `connection` is already inside "BEGIN IMMEDIATE" and bound to `profile` (1..128 bytes, no
    // NUL), which every statement on an account-security table binds as ?1.
    Transaction(sqlite3* connection, std::string profile, const MessageMutationApplier* applier)
        : connection_(connection), profile_(std::move(profile)), applier_(applier) {}

    AccountSecurityStatus loadBootstrap(AccountBootstrap& out) override;
    AccountSecurityStatus saveBootstrap(const AccountBootstrap& bootstrap) override;
    // Needs no prior check for existence: an unknown account answers notFound and leaves `out` at
    // its default, so values of an earlier load never linger in it.
    AccountSecurityStatus loadTrust(std::string_view securityId, AccountTrustSnapshot& out) override;
    // Takes the whole record, not a change to it: load, edit, raise the revision by one, save. Of
    // two callers that both loaded revision 4 and save revision 5, the second gets conflict and
    // must load again.
    AccountSecurityStatus saveTrust(const AccountTrustSnapshot& snapshot) override;
    // Leaves the trust revision alone. As saveTrust writes the dismissed number of its own
    // snapshot, a snapshot meant for saving is loaded after the dismissal, not before it.
    AccountSecurityStatus dismissNotice(std::string_view securityId, std::uint32_t notice) override;
    AccountSecurityStatus admitInbox(const AccountInboundEnvelopeV2& envelope, AccountInboundRecord& out) override;
    AccountSecurityStatus admitInboxWithLimit(const AccountInboundEnvelopeV2& envelope, AccountInboundRecord& out,
                                              std::uint64_t limit) override;
    AccountSecurityStatus loadInboxEntry(const AccountInboundEnvelopeV2& envelope, AccountInboundRecord& out) override;
    AccountSecurityStatus pendingInboxEntries(bool settled, std::uint64_t limit, std::vector<AccountInboundRecord>& out,
                                              std::int64_t afterSeq) override;
    AccountSecurityStatus markInboxBlocked(const AccountInboundEnvelopeV2& envelope, std::string_view reason) override;
    AccountSecurityStatus markInboxRejected(const AccountInboundEnvelopeV2& envelope, std::string_view reason) override;
    AccountSecurityStatus markInboxRejectConfirmed(const AccountInboundEnvelopeV2& envelope,
                                                   std::string_view messageId, std::int64_t seq) override;
    AccountSecurityStatus applyAccountMessage(const AccountInboundEnvelopeV2& envelope,
                                              const AccountOpenedMessage& message, std::int64_t generation) override;
    AccountSecurityStatus applyAccountAttachmentMessage(const AccountInboundEnvelopeV2& envelope,
                                                        const AccountOpenedAttachmentMessage& message,
                                                        std::int64_t generation) override;
    AccountSecurityStatus findMessageMutation(const MessageMutationCommand& command) override;
    AccountSecurityStatus markInboxApplied(const AccountInboundEnvelopeV2& envelope) override;
    AccountSecurityStatus loadProjectionKind(std::string_view messageId, std::string_view conversationId,
                                             ProjectionKind& kind, ProjectionState& state, bool& outgoing) override;
    AccountSecurityStatus loadMessageForDisclosure(std::string_view messageId, AccountMessageDisclosure& out) override;
    AccountSecurityStatus markInboxAckConfirmed(const AccountInboundEnvelopeV2& envelope, std::string_view messageId,
                                                std::int64_t seq) override;
    AccountSecurityStatus markEnvelopeClosed(std::string_view envelopeId) override;
    AccountSecurityStatus isEnvelopeClosed(std::string_view envelopeId, bool& closed) override;
    AccountSecurityStatus historyFrontier(std::int64_t& afterSeq) override;
    AccountSecurityStatus advanceHistoryFrontier(std::int64_t seq, std::int64_t& afterSeq) override;
    AccountSecurityStatus findOutboxById(std::string_view outboxId, AccountOutboundRecord& out) override;
    AccountSecurityStatus findOutboxBySubmission(std::string_view submissionId, AccountOutboundRecord& out) override;
    // Ids stay taken after a record is finished, so repeating a submission gives conflict;
    // findOutboxBySubmission is the way to reach the record that already holds it.
    AccountSecurityStatus insertOutbox(const AccountOutboundRecord& record) override;
    AccountSecurityStatus saveOutboundProjection(const AccountOutboundRecord& record, std::int64_t generation) override;
    AccountSecurityStatus admitAttachmentRoute(const AccountAttachmentRoute& route, std::string_view messageId,
                                               std::string_view clientMessageId) override;
    AccountSecurityStatus findAttachmentMessage(const AccountAttachmentRoute& route, std::string& messageId,
                                                std::string& clientMessageId) override;
    AccountSecurityStatus createOutboundAttachmentTransfer(const AttachmentTransfer& transfer) override;
    AccountSecurityStatus recordAttachmentReuseDecision(std::string_view transferId) override;
    AccountSecurityStatus hasAttachmentCorrelation(std::string_view transferId, AccountAttachmentRoute& route,
                                                   AttachmentTransfer& transfer) override;
    AccountSecurityStatus bindAttachmentRouteOutbox(const AccountAttachmentRoute& route,
                                                    const AccountOutboundRecord& record) override;
    AccountSecurityStatus directRelationRevision(std::string_view conversationId, std::int64_t& revision) override;
    AccountSecurityStatus pendingAttachmentRoutes(std::uint64_t limit, std::string_view cursor,
                                                  std::vector<AccountAttachmentRoute>& out) override;
    // `expectedRevision` is the revision the caller read and `record` carries the next one: a
    // record read at 7 is passed at 8 with 7 expected. The free function of the same name takes no
    // generation and leaves the projection to its caller.
    AccountSecurityStatus updateOutbox(const AccountOutboundRecord& record, std::int64_t expectedRevision,
                                       std::int64_t generation) override;
    // With a limit of 100, 250 live rows come as pages of 100, 100 and 50. The cursor is an id,
    // not an offset, so rows that stop being live between pages do not shift the later ones.
    AccountSecurityStatus pendingOutbox(std::uint64_t limit, std::string_view cursor,
                                        std::vector<AccountOutboundRecord>& out) override;
    // The answer is in `known`; the status tells only whether the ids were usable, so ok with
    // `known` false is an ordinary result.
    AccountSecurityStatus knowsRevokeOf(std::string_view conversationId, std::string_view messageId,
                                        bool& known) override;

private:
    // The branch of saveOutboundProjection for records of kind "attachment", kept with the
    // attachment routes; the generation is not used there.
    AccountSecurityStatus saveAttachmentOutboundProjection(const AccountOutboundRecord& record);

    // Borrowed from the runner, whose caller holds the connection's lock for the whole call.
    sqlite3* connection_;
    // An owned copy, so the views bound from it last as long as this object.
    std::string profile_;
    // The runner passes the address of its own parameter, so a non-null pointer does not show that
    // there is something to call.
    const MessageMutationApplier* applier_;  // not owned; may hold no target
};

}  // namespace vesk::runtime::account_store
