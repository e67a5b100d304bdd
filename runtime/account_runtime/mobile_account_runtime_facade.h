// The one entry through which the C interface reaches the account security runtime.
//
// MobileAccountRuntimeFacade is two pointers: its Impl and the composition's lifecycle command
// port. Each account operation of the Impl checks that an account-security store is configured
// (otherwise it answers its store-absent form and touches nothing), builds the short-lived
// runtime (AccountSecurityRuntime, AccountOutboundRuntime or AccountKeyCeremony) on the stack
// from the configuration, calls exactly one of its operations with the caller's arguments, and
// hands the answer back unchanged. prepare, complete, fail and process announce a changed visible
// message to the event sink first (account/account_message_events.h), on the calling thread.
// The facade adds no checks of its own and keeps no account state: all of it is in the store and
// the secure key storage, but for the configuration's key cache, which the Impl lends to every
// inbound and outbound runtime it builds and has watch the lifecycle's generation ends, so one
// generation derives each key generation's pairs once. An exception of a runtime passes on to the caller.
//
// Store-absent forms: AccountSecurityResult and AccountOutboundResult {7,
// "account_security_unavailable"}; bare statuses 7, with output lists emptied and output numbers
// 0 before the check; recover {7, ""}; signRecoveryProof {7, no signature}; discloseForReport {7,
// "account_security_unavailable", no entries}.
//
// Locks: the account operations take no lock of the facade and may run on any threads at once;
// the store serialises their transactions. cursorMutex belongs to the cursor, critical event and
// quarantine operations.
//
// AccountFacadeHolder owns the Impl and the facade that points at it; the composition root keeps
// one for its whole life. It is neither copied nor moved, so the facade's pointer stays valid.
#pragma once

#include "account_runtime/account_key_ceremony.h"
#include "account_runtime/account_runtime_configuration.h"
#include "ports/account_attachment_route.h"
#include "ports/account_bootstrap.h"
#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_inbound_record.h"
#include "ports/account_outbound_acceptance.h"
#include "ports/account_outbound_intent.h"
#include "ports/account_outbound_record.h"
#include "ports/account_outbound_result.h"
#include "ports/account_recovery_input.h"
#include "ports/account_report_disclosure.h"
#include "ports/account_security_result.h"
#include "ports/account_security_status.h"
#include "ports/account_trust_command.h"
#include "ports/critical_application_event.h"
#include "ports/device_enrollment_operations.h"
#include "ports/inbound_envelope_store_port.h"
#include "ports/runtime_lifecycle_port.h"
#include "ports/stream_position.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::runtime {

class AccountOutboundRuntime;
class AccountSecurityRuntime;
class RemoteIdentitySecurityQueryPort;
class RemoteIdentityTrustCommandPort;

// The answer every account operation gives without an account-security store.
AccountSecurityResult accountSecurityUnavailableResult();
AccountOutboundResult accountOutboundUnavailableResult();

class MobileAccountRuntimeFacade {
public:
    class Impl;

    MobileAccountRuntimeFacade(Impl& impl, RuntimeLifecycleCommandPort& lifecycleCommands) noexcept
        : impl_(&impl), lifecycleCommands_(&lifecycleCommands) {}

    // Receiving (AccountSecurityRuntime).
    AccountSecurityResult adopt(const AccountInboundEnvelopeV2& envelope, RuntimeGeneration generation,
                                std::uint64_t pendingLimit, bool deliveryClosed);
    AccountSecurityResult process(std::string_view accountEnvelopeId, RuntimeGeneration generation);
    AccountSecurityResult confirmAck(std::string_view accountEnvelopeId, std::string_view messageId, std::int64_t seq,
                                     RuntimeGeneration generation);
    AccountSecurityResult confirmReject(std::string_view accountEnvelopeId, std::string_view messageId,
                                        std::int64_t seq, RuntimeGeneration generation);
    AccountSecurityStatus pendingInbox(bool settled, std::uint64_t limit, RuntimeGeneration generation,
                                       std::vector<AccountInboundRecord>& out, std::int64_t afterSeq);
    AccountSecurityStatus historyFrontier(RuntimeGeneration generation, std::int64_t& out);
    AccountSecurityStatus advanceHistoryFrontier(std::int64_t frontier, RuntimeGeneration generation,
                                                 std::int64_t& out);
    AccountSecurityResult readTrust(std::string_view subjectUserId, std::string_view subjectSecurityAccountId,
                                    RuntimeGeneration generation);
    AccountSecurityResult trust(const AccountTrustCommand& command, RuntimeGeneration generation);
    AccountReportDisclosureResult discloseForReport(std::string_view messageId, RuntimeGeneration generation);

    // Sending (AccountOutboundRuntime).
    AccountOutboundResult create(const AccountOutboundIntent& intent, RuntimeGeneration generation);
    AccountOutboundResult prepare(std::string_view outboxId, const AccountOutboundCapabilities& capabilities,
                                  RuntimeGeneration generation);
    AccountOutboundResult dispatch(std::string_view outboxId, RuntimeGeneration generation);
    AccountOutboundResult complete(const AccountOutboundAttempt& attempt, const AccountOutboundAcceptance& acceptance,
                                   RuntimeGeneration generation);
    AccountOutboundResult fail(const AccountOutboundAttempt& attempt, std::uint32_t failure,
                               RuntimeGeneration generation);
    AccountSecurityStatus pendingOutbound(std::uint64_t limit, std::string_view afterOutboxId,
                                          RuntimeGeneration generation, std::vector<AccountOutboundRecord>& out);
    // One record by its outbox id, read only (AccountOutboundRuntime::read).
    AccountOutboundResult readOutbound(std::string_view outboxId, RuntimeGeneration generation);
    AccountSecurityStatus bindAttachment(const AccountAttachmentRoute& route, RuntimeGeneration generation);
    AccountOutboundResult queueAttachment(std::string_view transferId, RuntimeGeneration generation);
    AccountSecurityStatus pendingAttachments(std::uint64_t limit, std::string_view afterTransferId,
                                             RuntimeGeneration generation, std::vector<AccountAttachmentRoute>& out);

    // Recovery (AccountKeyCeremony).
    AccountKeyCeremonyResult recover(const AccountBootstrap& bootstrap, const AccountRecoveryInput& input,
                                     std::string_view capabilityBundle, RuntimeGeneration generation);
    AccountRecoveryProofResult signRecoveryProof(const AccountBootstrap& bootstrap, std::uint32_t keyGeneration,
                                                 std::string_view deviceId, std::span<const std::uint8_t> challenge,
                                                 RuntimeGeneration generation);
    AccountSecurityStatus validateRecovery(const AccountBootstrap& bootstrap, std::uint32_t keyGeneration,
                                           RuntimeGeneration generation);

    // The device's stream position (stream_position_operations.cpp): each takes a lease on the
    // generation it carries and checks that the scope names this device. All but loadResumeCursor
    // run under cursorMutex.
    CriticalEventAcceptance acceptCriticalApplicationEvent(const CriticalApplicationEvent& event);
    ResumeCursorAdvance advanceResumeCursor(const ResumeBoundary& boundary);
    InboundRecoveryResult loadResumeCursor(const InboundRecoveryScope& scope,
                                           PendingEnvelopes pending = PendingEnvelopes::withhold);
    ReplayQuarantineAnswer quarantineReplayRecord(const QuarantinedReplayRecord& record);

    // Device enrolment and the device identity (defined with the composition,
    // composition/device_enrollment_operations.cpp). Each takes its own lease on the generation
    // and answers a stale generation without touching anything; the store decides between two
    // first calls for one account.
    EnrollmentPreparation beginDeviceEnrollment(const EnrollmentPreparationRequest& request,
                                                const AccountBootstrap& bootstrap);
    EnrollmentPreparation loadDeviceEnrollment(std::string_view accountId, RuntimeGeneration generation);
    EnrollmentCompletion completeDeviceEnrollment(const EnrollmentCompletionRequest& request);
    RegistrationKeyResult registrationKey(bool acknowledge, RuntimeGeneration generation);
    // `generation` is both the lease's and the one stored with a new identity.
    DeviceIdentityResolution ensureDeviceIdentity(ClientKind kind, std::string_view userId,
                                                  RuntimeGeneration generation);

    // Retires `generation` for good through the lifecycle's commands: from now on no operation of
    // it and no new generation begins; returns once every operation of it has ended (or at once
    // with callerHoldsLease). closed when the facade has no command port.
    RuntimeCommandAnswer retireGeneration(RuntimeGeneration generation);

private:
    Impl* impl_;
    RuntimeLifecycleCommandPort* lifecycleCommands_;
};

class MobileAccountRuntimeFacade::Impl {
public:
    // The configuration is taken over; the two direct-message ports may be absent.
    Impl(AccountRuntimeConfiguration configuration, RemoteIdentityTrustCommandPort* trustCommands,
         RemoteIdentitySecurityQueryPort* securityQuery);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    AccountSecurityResult adopt(const AccountInboundEnvelopeV2& envelope, RuntimeGeneration generation,
                                std::uint64_t pendingLimit, bool deliveryClosed);
    AccountSecurityResult process(std::string_view accountEnvelopeId, RuntimeGeneration generation);
    AccountSecurityResult confirmAck(std::string_view accountEnvelopeId, std::string_view messageId, std::int64_t seq,
                                     RuntimeGeneration generation);
    AccountSecurityResult confirmReject(std::string_view accountEnvelopeId, std::string_view messageId,
                                        std::int64_t seq, RuntimeGeneration generation);
    AccountSecurityStatus pendingInbox(bool settled, std::uint64_t limit, RuntimeGeneration generation,
                                       std::vector<AccountInboundRecord>& out, std::int64_t afterSeq);
    AccountSecurityStatus historyFrontier(RuntimeGeneration generation, std::int64_t& out);
    AccountSecurityStatus advanceHistoryFrontier(std::int64_t frontier, RuntimeGeneration generation,
                                                 std::int64_t& out);
    AccountSecurityResult readTrust(std::string_view subjectUserId, std::string_view subjectSecurityAccountId,
                                    RuntimeGeneration generation);
    AccountSecurityResult trust(const AccountTrustCommand& command, RuntimeGeneration generation);
    AccountReportDisclosureResult discloseForReport(std::string_view messageId, RuntimeGeneration generation);

    AccountOutboundResult create(const AccountOutboundIntent& intent, RuntimeGeneration generation);
    AccountOutboundResult prepare(std::string_view outboxId, const AccountOutboundCapabilities& capabilities,
                                  RuntimeGeneration generation);
    AccountOutboundResult dispatch(std::string_view outboxId, RuntimeGeneration generation);
    AccountOutboundResult complete(const AccountOutboundAttempt& attempt, const AccountOutboundAcceptance& acceptance,
                                   RuntimeGeneration generation);
    AccountOutboundResult fail(const AccountOutboundAttempt& attempt, std::uint32_t failure,
                               RuntimeGeneration generation);
    AccountSecurityStatus pendingOutbound(std::uint64_t limit, std::string_view afterOutboxId,
                                          RuntimeGeneration generation, std::vector<AccountOutboundRecord>& out);
    AccountOutboundResult readOutbound(std::string_view outboxId, RuntimeGeneration generation);
    AccountSecurityStatus bindAttachment(const AccountAttachmentRoute& route, RuntimeGeneration generation);
    AccountOutboundResult queueAttachment(std::string_view transferId, RuntimeGeneration generation);
    AccountSecurityStatus pendingAttachments(std::uint64_t limit, std::string_view afterTransferId,
                                             RuntimeGeneration generation, std::vector<AccountAttachmentRoute>& out);

    AccountKeyCeremonyResult recover(const AccountBootstrap& bootstrap, const AccountRecoveryInput& input,
                                     std::string_view capabilityBundle, RuntimeGeneration generation);
    AccountRecoveryProofResult signRecoveryProof(const AccountBootstrap& bootstrap, std::uint32_t keyGeneration,
                                                 std::string_view deviceId, std::span<const std::uint8_t> challenge,
                                                 RuntimeGeneration generation);
    AccountSecurityStatus validateRecovery(const AccountBootstrap& bootstrap, std::uint32_t keyGeneration,
                                           RuntimeGeneration generation);

    // The device's stream position (stream_position_operations.cpp): each takes a lease on the
    // generation it carries and checks that the scope names this device. All but loadResumeCursor
    // run under cursorMutex.
    CriticalEventAcceptance acceptCriticalApplicationEvent(const CriticalApplicationEvent& event);
    ResumeCursorAdvance advanceResumeCursor(const ResumeBoundary& boundary);
    InboundRecoveryResult loadResumeCursor(const InboundRecoveryScope& scope,
                                           PendingEnvelopes pending = PendingEnvelopes::withhold);
    ReplayQuarantineAnswer quarantineReplayRecord(const QuarantinedReplayRecord& record);

    // Device enrolment and the device identity (defined with the composition,
    // composition/device_enrollment_operations.cpp). Each takes its own lease on the generation
    // and answers a stale generation without touching anything; the store decides between two
    // first calls for one account.
    EnrollmentPreparation beginDeviceEnrollment(const EnrollmentPreparationRequest& request,
                                                const AccountBootstrap& bootstrap);
    EnrollmentPreparation loadDeviceEnrollment(std::string_view accountId, RuntimeGeneration generation);
    EnrollmentCompletion completeDeviceEnrollment(const EnrollmentCompletionRequest& request);
    RegistrationKeyResult registrationKey(bool acknowledge, RuntimeGeneration generation);
    // `generation` is both the lease's and the one stored with a new identity.
    DeviceIdentityResolution ensureDeviceIdentity(ClientKind kind, std::string_view userId,
                                                  RuntimeGeneration generation);

    // Hands one message event of `direction` to the sink; nothing when either id is empty.
    void emitMessageEvent(std::string_view direction, std::string_view conversationId, std::string_view messageId,
                          RuntimeGeneration generation);

private:
    bool storeAbsent() const noexcept { return configuration_.accountSecurityStore == nullptr; }
    // The short-lived runtimes; only while a store is configured.
    AccountSecurityRuntime inbound() const;
    AccountOutboundRuntime outbound() const;
    AccountKeyCeremony ceremony() const;
    // Passes the event a rule chose, if any, to the sink.
    void publish(const std::optional<RuntimeEventRecord>& event);
    // The enrolment steps after the lease and the account checks.
    EnrollmentPreparation beginFromRecord(const DeviceEnrollmentRecord& record, const EnrollmentPreparationRequest& request,
                                          const AccountBootstrap& bootstrap, const RegistrationKeyLoad& registration,
                                          bool runtimeOwned);
    EnrollmentPreparation beginNewIntent(const EnrollmentPreparationRequest& request, const AccountBootstrap& bootstrap,
                                         RegistrationKeyLoad& registration, bool runtimeOwned);

    AccountRuntimeConfiguration configuration_;
    std::mutex cursorMutex_;
    [[maybe_unused]] RemoteIdentityTrustCommandPort* trustCommands_;
    [[maybe_unused]] RemoteIdentitySecurityQueryPort* securityQuery_;
};

class AccountFacadeHolder {
public:
    AccountFacadeHolder(AccountRuntimeConfiguration configuration, RemoteIdentityTrustCommandPort* trustCommands,
                        RemoteIdentitySecurityQueryPort* securityQuery,
                        RuntimeLifecycleCommandPort& lifecycleCommands)
        : impl_(std::move(configuration), trustCommands, securityQuery), facade_(impl_, lifecycleCommands) {}
    AccountFacadeHolder(const AccountFacadeHolder&) = delete;
    AccountFacadeHolder& operator=(const AccountFacadeHolder&) = delete;

    MobileAccountRuntimeFacade& facade() noexcept { return facade_; }

private:
    MobileAccountRuntimeFacade::Impl impl_;
    MobileAccountRuntimeFacade facade_;
};

}  // namespace vesk::runtime
