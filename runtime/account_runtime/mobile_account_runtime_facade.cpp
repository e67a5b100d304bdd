/*
 * Passes account messaging, trust, attachment and recovery calls on to runtime objects that live
 * for one call, and publishes message events. A facade method hands its arguments to the Impl,
 * which answers unavailable if storeAbsent() says so; otherwise it builds an inbound, outbound or
 * ceremony object from the shared configuration and calls it. process, prepare, complete and fail
 * also turn their result into an event after the call returns. The methods here keep nothing about
 * a call in the Impl, so what must last belongs in the configured ports. retireGeneration goes to
 * the lifecycle commands instead.
 */
#include "account_runtime/mobile_account_runtime_facade.h"

#include "account/account_message_events.h"
#include "account_runtime/account_outbound_runtime.h"
#include "account_runtime/account_security_runtime.h"

#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

using SecurityStatus = AccountSecurityStatus;

// Shared by the security, outbound and disclosure results, so callers meet one text for the same
// condition whichever operation they asked for.
constexpr std::string_view kAccountSecurityUnavailable = "account_security_unavailable";

}  // namespace

// The Impl returns this before any runtime object is built, so it stands for an operation that was
// not started.
AccountSecurityResult accountSecurityUnavailableResult() {
    AccountSecurityResult result;
    result.status = SecurityStatus::unavailable;
    result.reason = std::string(kAccountSecurityUnavailable);
    return result;
}

// The outbound calls have a result type of their own, so the same answer is built a second time
// here; status and reason must stay equal to those of the security result.
AccountOutboundResult accountOutboundUnavailableResult() {
    AccountOutboundResult result;
    result.status = SecurityStatus::unavailable;
    result.reason = std::string(kAccountSecurityUnavailable);
    return result;
}

// --- The facade: each operation goes to the Impl unchanged ------------------------------------

AccountSecurityResult MobileAccountRuntimeFacade::adopt(const AccountInboundEnvelopeV2& envelope,
                                                        RuntimeGeneration generation, std::uint64_t pendingLimit,
                                                        bool deliveryClosed) {
    // The facade methods that forward to the Impl use impl_ without a test, so it has to be set
    // before the first of these calls.
    return impl_->adopt(envelope, generation, pendingLimit, deliveryClosed);
}
AccountSecurityResult MobileAccountRuntimeFacade::process(std::string_view accountEnvelopeId,
                                                          RuntimeGeneration generation) {
    // The identifier is a view and is handed on without a copy, so the caller's text has to stay
    // alive until the call returns.
    return impl_->process(accountEnvelopeId, generation);
}
AccountSecurityResult MobileAccountRuntimeFacade::confirmAck(std::string_view accountEnvelopeId,
                                                             std::string_view messageId, std::int64_t seq,
                                                             RuntimeGeneration generation) {
    return impl_->confirmAck(accountEnvelopeId, messageId, seq, generation);
}
AccountSecurityResult MobileAccountRuntimeFacade::confirmReject(std::string_view accountEnvelopeId,
                                                                std::string_view messageId, std::int64_t seq,
                                                                RuntimeGeneration generation) {
    return impl_->confirmReject(accountEnvelopeId, messageId, seq, generation);
}
AccountSecurityStatus MobileAccountRuntimeFacade::pendingInbox(bool settled, std::uint64_t limit,
                                                               RuntimeGeneration generation,
                                                               std::vector<AccountInboundRecord>& out,
                                                               std::int64_t afterSeq) {
    // The caller's vector is passed by reference down to the Impl, which empties it first; rows
    // already in it do not survive the call, whatever the status.
    return impl_->pendingInbox(settled, limit, generation, out, afterSeq);
}
AccountSecurityStatus MobileAccountRuntimeFacade::historyFrontier(RuntimeGeneration generation, std::int64_t& out) {
    return impl_->historyFrontier(generation, out);
}
AccountSecurityStatus MobileAccountRuntimeFacade::advanceHistoryFrontier(std::int64_t frontier,
                                                                         RuntimeGeneration generation,
                                                                         std::int64_t& out) {
    // The new position goes in by value and the answer comes back through out, which the Impl sets
    // to 0 before it does anything else.
    return impl_->advanceHistoryFrontier(frontier, generation, out);
}
AccountSecurityResult MobileAccountRuntimeFacade::readTrust(std::string_view subjectUserId,
                                                            std::string_view subjectSecurityAccountId,
                                                            RuntimeGeneration generation) {
    return impl_->readTrust(subjectUserId, subjectSecurityAccountId, generation);
}
AccountSecurityResult MobileAccountRuntimeFacade::trust(const AccountTrustCommand& command,
                                                        RuntimeGeneration generation) {
    // The answer is returned as it comes from the Impl, including a refusal: the status has to be
    // read, as nothing is thrown or logged here.
    return impl_->trust(command, generation);
}
AccountReportDisclosureResult MobileAccountRuntimeFacade::discloseForReport(std::string_view messageId,
                                                                            RuntimeGeneration generation) {
    return impl_->discloseForReport(messageId, generation);
}
AccountOutboundResult MobileAccountRuntimeFacade::create(const AccountOutboundIntent& intent,
                                                         RuntimeGeneration generation) {
    return impl_->create(intent, generation);
}
AccountOutboundResult MobileAccountRuntimeFacade::prepare(std::string_view outboxId,
                                                          const AccountOutboundCapabilities& capabilities,
                                                          RuntimeGeneration generation) {
    // Going through the Impl matters here, since the message event is published there; calling the
    // outbound runtime directly would leave it out.
    return impl_->prepare(outboxId, capabilities, generation);
}
AccountOutboundResult MobileAccountRuntimeFacade::dispatch(std::string_view outboxId, RuntimeGeneration generation) {
    return impl_->dispatch(outboxId, generation);
}
AccountOutboundResult MobileAccountRuntimeFacade::complete(const AccountOutboundAttempt& attempt,
                                                           const AccountOutboundAcceptance& acceptance,
                                                           RuntimeGeneration generation) {
    // The attempt and the acceptance are handed on as given. Whether they belong together is not
    // checked at this level.
    return impl_->complete(attempt, acceptance, generation);
}
AccountOutboundResult MobileAccountRuntimeFacade::fail(const AccountOutboundAttempt& attempt, std::uint32_t failure,
                                                       RuntimeGeneration generation) {
    return impl_->fail(attempt, failure, generation);
}
AccountSecurityStatus MobileAccountRuntimeFacade::pendingOutbound(std::uint64_t limit,
                                                                  std::string_view afterOutboxId,
                                                                  RuntimeGeneration generation,
                                                                  std::vector<AccountOutboundRecord>& out) {
    return impl_->pendingOutbound(limit, afterOutboxId, generation, out);
}
AccountOutboundResult MobileAccountRuntimeFacade::readOutbound(std::string_view outboxId,
                                                              RuntimeGeneration generation) {
    return impl_->readOutbound(outboxId, generation);
}
AccountSecurityStatus MobileAccountRuntimeFacade::bindAttachment(const AccountAttachmentRoute& route,
                                                                 RuntimeGeneration generation) {
    return impl_->bindAttachment(route, generation);
}
AccountOutboundResult MobileAccountRuntimeFacade::queueAttachment(std::string_view transferId,
                                                                  RuntimeGeneration generation) {
    return impl_->queueAttachment(transferId, generation);
}
AccountSecurityStatus MobileAccountRuntimeFacade::pendingAttachments(std::uint64_t limit,
                                                                     std::string_view afterTransferId,
                                                                     RuntimeGeneration generation,
                                                                     std::vector<AccountAttachmentRoute>& out) {
    // Like the other listing calls, this replaces the contents of out and does not append, so a
    // caller that pages through routes must save each page first.
    return impl_->pendingAttachments(limit, afterTransferId, generation, out);
}
AccountKeyCeremonyResult MobileAccountRuntimeFacade::recover(const AccountBootstrap& bootstrap,
                                                             const AccountRecoveryInput& input,
                                                             std::string_view capabilityBundle,
                                                             RuntimeGeneration generation) {
    return impl_->recover(bootstrap, input, capabilityBundle, generation);
}
AccountRecoveryProofResult MobileAccountRuntimeFacade::signRecoveryProof(const AccountBootstrap& bootstrap,
                                                                         std::uint32_t keyGeneration,
                                                                         std::string_view deviceId,
                                                                         std::span<const std::uint8_t> challenge,
                                                                         RuntimeGeneration generation) {
    // keyGeneration and generation are different things: the first selects an account key, the
    // second is the runtime generation on whose behalf the call is made. Mixing them up would ask
    // for the wrong key.
    return impl_->signRecoveryProof(bootstrap, keyGeneration, deviceId, challenge, generation);
}
AccountSecurityStatus MobileAccountRuntimeFacade::validateRecovery(const AccountBootstrap& bootstrap,
                                                                   std::uint32_t keyGeneration,
                                                                   RuntimeGeneration generation) {
    return impl_->validateRecovery(bootstrap, keyGeneration, generation);
}

RuntimeCommandAnswer MobileAccountRuntimeFacade::retireGeneration(RuntimeGeneration generation) {
    // The one operation here that does not pass through the Impl and does not ask for the store,
    // so it can work when the store is absent. Without lifecycle commands it answers closed.
    if (lifecycleCommands_ == nullptr) return RuntimeCommandAnswer{RuntimeCommandCode::closed};
    return lifecycleCommands_->retireGeneration(generation);
}

// --- The Impl ----------------------------------------------------------------------------------

MobileAccountRuntimeFacade::Impl::Impl(AccountRuntimeConfiguration configuration,
                                       RemoteIdentityTrustCommandPort* trustCommands,
                                       RemoteIdentitySecurityQueryPort* securityQuery)
    : configuration_(std::move(configuration)), trustCommands_(trustCommands), securityQuery_(securityQuery) {
    // Reads the member, because the parameter has been moved from by now. The cache is optional,
    // but where one is given the lifecycle must be set too, as it is used without a test.
    // Registering here, once per Impl, avoids a new registration for each runtime object.
    if (configuration_.keyCache != nullptr) configuration_.lifecycle->watchGenerationEnds(configuration_.keyCache);
}

// Builds a new object for each call, so nothing held in it lasts until the next. The store is
// dereferenced here, so callers have to ask storeAbsent() first. The cache goes along as a plain
// pointer that may be null and stays owned by the configuration.
AccountSecurityRuntime MobileAccountRuntimeFacade::Impl::inbound() const {
    return {*configuration_.accountSecurityStore, *configuration_.secureKeys, *configuration_.lifecycle,
            configuration_.profile, configuration_.keyCache.get()};
}

// Follows the same pattern as inbound() and also needs outboxIds, which is dereferenced whenever
// an outbound object is built, even for calls that merely read.
AccountOutboundRuntime MobileAccountRuntimeFacade::Impl::outbound() const {
    return {*configuration_.accountSecurityStore, *configuration_.secureKeys, *configuration_.lifecycle,
            *configuration_.outboxIds, configuration_.profile, configuration_.keyCache.get()};
}

// Unlike the other two builders this one passes no key cache, so the ceremony works on the store
// and the secure keys directly.
AccountKeyCeremony MobileAccountRuntimeFacade::Impl::ceremony() const {
    return {*configuration_.accountSecurityStore, *configuration_.secureKeys, *configuration_.lifecycle,
            configuration_.profile};
}

void MobileAccountRuntimeFacade::Impl::publish(const std::optional<RuntimeEventRecord>& event) {
    // An empty event means there is nothing to tell, and then the event port is not touched at
    // all. Callers can therefore pass on what they have without a test of their own.
    if (event) configuration_.events->publish(*event);
}

// Publishes an event from identifiers the caller already has, where process and prepare build
// theirs from a result. No store is needed, so storeAbsent() is not asked.
void MobileAccountRuntimeFacade::Impl::emitMessageEvent(std::string_view direction, std::string_view conversationId,
                                                        std::string_view messageId, RuntimeGeneration generation) {
    publish(accountMessageEvent(direction, conversationId, messageId, generation));
}

AccountSecurityResult MobileAccountRuntimeFacade::Impl::adopt(const AccountInboundEnvelopeV2& envelope,
                                                              RuntimeGeneration generation,
                                                              std::uint64_t pendingLimit, bool deliveryClosed) {
    // Comes first because inbound() would dereference the store. The same order holds in the other
    // Impl methods that reach a runtime object.
    if (storeAbsent()) return accountSecurityUnavailableResult();
    // Returned without an event, even on success; on the inbound side the event is published by
    // process.
    return inbound().adopt(envelope, generation, pendingLimit, deliveryClosed);
}

AccountSecurityResult MobileAccountRuntimeFacade::Impl::process(std::string_view accountEnvelopeId,
                                                                RuntimeGeneration generation) {
    if (storeAbsent()) return accountSecurityUnavailableResult();
    // Kept in a local because it is needed twice: the event is built from it, and then it goes
    // back to the caller. Publishing after the call means that listeners hear of the message once
    // the processing has returned.
    AccountSecurityResult result = inbound().process(accountEnvelopeId, generation);
    publish(inboundMessageEvent(result, generation));
    return result;
}

AccountSecurityResult MobileAccountRuntimeFacade::Impl::confirmAck(std::string_view accountEnvelopeId,
                                                                   std::string_view messageId, std::int64_t seq,
                                                                   RuntimeGeneration generation) {
    if (storeAbsent()) return accountSecurityUnavailableResult();
    // The acknowledgement carries envelope, message and sequence number together, and all three go
    // on for the runtime to judge. No event is published for it.
    return inbound().confirmAck(accountEnvelopeId, messageId, seq, generation);
}

AccountSecurityResult MobileAccountRuntimeFacade::Impl::confirmReject(std::string_view accountEnvelopeId,
                                                                      std::string_view messageId, std::int64_t seq,
                                                                      RuntimeGeneration generation) {
    if (storeAbsent()) return accountSecurityUnavailableResult();
    // Has the same arguments as confirmAck and differs in the call alone, so swapping the two
    // would compile without complaint.
    return inbound().confirmReject(accountEnvelopeId, messageId, seq, generation);
}

AccountSecurityStatus MobileAccountRuntimeFacade::Impl::pendingInbox(bool settled, std::uint64_t limit,
                                                                     RuntimeGeneration generation,
                                                                     std::vector<AccountInboundRecord>& out,
                                                                     std::int64_t afterSeq) {
    // Emptied before the store is tested, so an unavailable answer cannot leave rows of an earlier
    // call that look like pending messages.
    out.clear();
    if (storeAbsent()) return SecurityStatus::unavailable;
    return inbound().pending(settled, limit, generation, out, afterSeq);
}

AccountSecurityStatus MobileAccountRuntimeFacade::Impl::historyFrontier(RuntimeGeneration generation,
                                                                        std::int64_t& out) {
    // Gives out a defined value even when the store is absent. A 0 beside an unavailable status is
    // therefore no position, and the status has to be read first.
    out = 0;
    if (storeAbsent()) return SecurityStatus::unavailable;
    return inbound().historyFrontier(generation, out);
}

AccountSecurityStatus MobileAccountRuntimeFacade::Impl::advanceHistoryFrontier(std::int64_t frontier,
                                                                               RuntimeGeneration generation,
                                                                               std::int64_t& out) {
    // The frontier is taken by value, so setting out to 0 does not disturb it even if the caller
    // uses one variable for both. After an unavailable answer such a caller finds 0 there and has
    // lost its own number.
    out = 0;
    if (storeAbsent()) return SecurityStatus::unavailable;
    return inbound().advanceHistoryFrontier(frontier, generation, out);
}

AccountSecurityResult MobileAccountRuntimeFacade::Impl::readTrust(std::string_view subjectUserId,
                                                                  std::string_view subjectSecurityAccountId,
                                                                  RuntimeGeneration generation) {
    // Without a store this answers unavailable, which a caller must not take to mean that the
    // subject has no trust record.
    if (storeAbsent()) return accountSecurityUnavailableResult();
    return inbound().readTrust(subjectUserId, subjectSecurityAccountId, generation);
}

AccountSecurityResult MobileAccountRuntimeFacade::Impl::trust(const AccountTrustCommand& command,
                                                              RuntimeGeneration generation) {
    if (storeAbsent()) return accountSecurityUnavailableResult();
    // The command is passed on whole, expected revision included. A caller that gets a conflict
    // has to read the record again and not just repeat the command.
    return inbound().trust(command, generation);
}

AccountReportDisclosureResult MobileAccountRuntimeFacade::Impl::discloseForReport(std::string_view messageId,
                                                                                  RuntimeGeneration generation) {
    // The disclosure has its own result type, so the unavailable answer is filled in by hand with
    // the shared reason. Its other fields keep their defaults.
    if (storeAbsent()) {
        AccountReportDisclosureResult result;
        result.status = SecurityStatus::unavailable;
        result.reason = std::string(kAccountSecurityUnavailable);
        return result;
    }
    return inbound().discloseForReport(messageId, generation);
}

AccountOutboundResult MobileAccountRuntimeFacade::Impl::create(const AccountOutboundIntent& intent,
                                                               RuntimeGeneration generation) {
    if (storeAbsent()) return accountOutboundUnavailableResult();
    // Creating an entry publishes nothing; the first outbound event can come from prepare.
    return outbound().create(intent, generation);
}

AccountOutboundResult MobileAccountRuntimeFacade::Impl::prepare(std::string_view outboxId,
                                                                const AccountOutboundCapabilities& capabilities,
                                                                RuntimeGeneration generation) {
    if (storeAbsent()) return accountOutboundUnavailableResult();
    AccountOutboundResult result = outbound().prepare(outboxId, capabilities, generation);
    // Published after prepare has returned and whatever its status, so outboundMessageEvent sees
    // failures too and has to take them into account.
    publish(outboundMessageEvent(result, generation));
    return result;
}

AccountOutboundResult MobileAccountRuntimeFacade::Impl::dispatch(std::string_view outboxId,
                                                                 RuntimeGeneration generation) {
    if (storeAbsent()) return accountOutboundUnavailableResult();
    // Returns the same result type as prepare but publishes no event. A listener learns the
    // outcome of the attempt through complete or fail.
    return outbound().dispatch(outboxId, generation);
}

AccountOutboundResult MobileAccountRuntimeFacade::Impl::complete(const AccountOutboundAttempt& attempt,
                                                                 const AccountOutboundAcceptance& acceptance,
                                                                 RuntimeGeneration generation) {
    if (storeAbsent()) return accountOutboundUnavailableResult();
    AccountOutboundResult result = outbound().complete(attempt, acceptance, generation);
    // Built from the result and not from the acceptance passed in, so the event follows what the
    // runtime made of the answer.
    publish(outboundMessageEvent(result, generation));
    return result;
}

AccountOutboundResult MobileAccountRuntimeFacade::Impl::fail(const AccountOutboundAttempt& attempt,
                                                             std::uint32_t failure, RuntimeGeneration generation) {
    if (storeAbsent()) return accountOutboundUnavailableResult();
    // The failure is a plain number and is not checked here. As in complete, the result then feeds
    // an event, so a failed attempt can reach listeners by the same way as a successful one.
    AccountOutboundResult result = outbound().fail(attempt, failure, generation);
    publish(outboundMessageEvent(result, generation));
    return result;
}

AccountSecurityStatus MobileAccountRuntimeFacade::Impl::pendingOutbound(std::uint64_t limit,
                                                                        std::string_view afterOutboxId,
                                                                        RuntimeGeneration generation,
                                                                        std::vector<AccountOutboundRecord>& out) {
    // As in pendingInbox, the list is emptied before the store test, so an early return leaves it
    // empty.
    out.clear();
    if (storeAbsent()) return SecurityStatus::unavailable;
    return outbound().pending(limit, afterOutboxId, generation, out);
}

AccountOutboundResult MobileAccountRuntimeFacade::Impl::readOutbound(std::string_view outboxId,
                                                                    RuntimeGeneration generation) {
    if (storeAbsent()) return accountOutboundUnavailableResult();
    // Publishes nothing although it returns an outbound result: reading an entry again must not
    // announce its message a second time.
    return outbound().read(outboxId, generation);
}

AccountSecurityStatus MobileAccountRuntimeFacade::Impl::bindAttachment(const AccountAttachmentRoute& route,
                                                                       RuntimeGeneration generation) {
    // Answers with a bare status, so here the shared reason text is not available to the caller.
    if (storeAbsent()) return SecurityStatus::unavailable;
    return outbound().bindAttachment(route, generation);
}

AccountOutboundResult MobileAccountRuntimeFacade::Impl::queueAttachment(std::string_view transferId,
                                                                        RuntimeGeneration generation) {
    if (storeAbsent()) return accountOutboundUnavailableResult();
    // Answers with an outbound result, as create does, and likewise publishes no event.
    return outbound().queueAttachment(transferId, generation);
}

AccountSecurityStatus MobileAccountRuntimeFacade::Impl::pendingAttachments(std::uint64_t limit,
                                                                           std::string_view afterTransferId,
                                                                           RuntimeGeneration generation,
                                                                           std::vector<AccountAttachmentRoute>& out) {
    // Cleared first for the same reason as the other lists: a caller that looks at the rows before
    // the status must not find old routes.
    out.clear();
    if (storeAbsent()) return SecurityStatus::unavailable;
    return outbound().pendingAttachments(limit, afterTransferId, generation, out);
}

AccountKeyCeremonyResult MobileAccountRuntimeFacade::Impl::recover(const AccountBootstrap& bootstrap,
                                                                   const AccountRecoveryInput& input,
                                                                   std::string_view capabilityBundle,
                                                                   RuntimeGeneration generation) {
    // Tested before ceremony() is called, as that too dereferences the store. The bootstrap, the
    // input and the bundle are not looked at in this case.
    if (storeAbsent()) return ceremonyFailure(SecurityStatus::unavailable, "");
    return ceremony().recover(bootstrap, input, capabilityBundle, generation);
}

AccountRecoveryProofResult MobileAccountRuntimeFacade::Impl::signRecoveryProof(
    const AccountBootstrap& bootstrap, std::uint32_t keyGeneration, std::string_view deviceId,
    std::span<const std::uint8_t> challenge, RuntimeGeneration generation) {
    // The second field is left empty, so no proof accompanies the status; a caller must test the
    // status before it uses the proof.
    if (storeAbsent()) return AccountRecoveryProofResult{SecurityStatus::unavailable, {}};
    return ceremony().signRecoveryProof(bootstrap, keyGeneration, deviceId, challenge, generation);
}

AccountSecurityStatus MobileAccountRuntimeFacade::Impl::validateRecovery(const AccountBootstrap& bootstrap,
                                                                         std::uint32_t keyGeneration,
                                                                         RuntimeGeneration generation) {
    // unavailable here says that the check could not be made, not that the recovery is invalid.
    if (storeAbsent()) return SecurityStatus::unavailable;
    return ceremony().validateRecovery(bootstrap, keyGeneration, generation);
}

}  // namespace vesk::runtime
