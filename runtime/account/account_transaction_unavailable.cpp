// The operations of the account transaction whose tables this build does not serve. Each answers
// "storage unavailable" and touches nothing, so a caller declines and the runner rolls back.
#include "account/account_transaction.h"

namespace vesk::runtime::account_store {

namespace {
constexpr AccountSecurityStatus kUnavailable = AccountSecurityStatus::unavailable;
}  // namespace

AccountSecurityStatus Transaction::admitInbox(const AccountInboundEnvelopeV2&, AccountInboundRecord&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::admitInboxWithLimit(const AccountInboundEnvelopeV2&, AccountInboundRecord&,
                                                       std::uint64_t) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::loadInboxEntry(const AccountInboundEnvelopeV2&, AccountInboundRecord&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::pendingInboxEntries(bool, std::uint64_t, std::vector<AccountInboundRecord>&,
                                                       std::int64_t) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::markInboxBlocked(const AccountInboundEnvelopeV2&, std::string_view) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::markInboxRejected(const AccountInboundEnvelopeV2&, std::string_view) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::markInboxRejectConfirmed(const AccountInboundEnvelopeV2&, std::string_view,
                                                            std::int64_t) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::applyAccountMessage(const AccountInboundEnvelopeV2&, const AccountOpenedMessage&,
                                                       std::int64_t) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::applyAccountAttachmentMessage(const AccountInboundEnvelopeV2&,
                                                                 const AccountOpenedAttachmentMessage&,
                                                                 std::int64_t) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::findMessageMutation(const MessageMutationCommand&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::markInboxApplied(const AccountInboundEnvelopeV2&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::loadProjectionKind(std::string_view, std::string_view, int&, int&, bool&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::loadMessageForDisclosure(std::string_view, AccountMessageDisclosure&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::markInboxAckConfirmed(const AccountInboundEnvelopeV2&, std::string_view,
                                                         std::int64_t) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::markEnvelopeClosed(std::string_view) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::isEnvelopeClosed(std::string_view, bool&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::historyFrontier(std::int64_t&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::advanceHistoryFrontier(std::int64_t, std::int64_t&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::saveOutboundProjection(const AccountOutboundRecord&, std::int64_t) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::admitAttachmentRoute(const AccountAttachmentRoute&, std::string_view,
                                                        std::string_view) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::findAttachmentMessage(const AccountAttachmentRoute&, std::string&, std::string&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::createOutboundAttachmentTransfer(const AttachmentTransfer&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::recordAttachmentReuseDecision(std::string_view) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::hasAttachmentCorrelation(std::string_view, AccountAttachmentRoute&,
                                                            AttachmentTransfer&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::bindAttachmentRouteOutbox(const AccountAttachmentRoute&,
                                                             const AccountOutboundRecord&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::directRelationRevision(std::string_view, std::int64_t&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::pendingAttachmentRoutes(std::uint64_t, std::string_view,
                                                           std::vector<AccountAttachmentRoute>&) {
    return kUnavailable;  // not available in this build
}

}  // namespace vesk::runtime::account_store
