// The operations of the account transaction whose tables this build does not serve. Each answers
// "storage unavailable" and touches nothing, so a caller declines and the runner rolls back.
#include "account/account_transaction.h"

namespace vesk::runtime::account_store {

namespace {
constexpr AccountSecurityStatus kUnavailable = AccountSecurityStatus::unavailable;
}  // namespace

AccountSecurityStatus Transaction::applyAccountMessage(const AccountInboundEnvelopeV2&, const AccountOpenedMessage&,
                                                       std::int64_t) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::applyAccountAttachmentMessage(const AccountInboundEnvelopeV2&,
                                                                 const AccountOpenedAttachmentMessage&,
                                                                 std::int64_t) {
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

AccountSecurityStatus Transaction::hasAttachmentCorrelation(std::string_view, AccountAttachmentRoute&,
                                                            AttachmentTransfer&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::bindAttachmentRouteOutbox(const AccountAttachmentRoute&,
                                                             const AccountOutboundRecord&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::saveAttachmentOutboundProjection(const AccountOutboundRecord&) {
    return kUnavailable;  // not available in this build
}

AccountSecurityStatus Transaction::pendingAttachmentRoutes(std::uint64_t, std::string_view,
                                                           std::vector<AccountAttachmentRoute>&) {
    return kUnavailable;  // not available in this build
}

}  // namespace vesk::runtime::account_store
