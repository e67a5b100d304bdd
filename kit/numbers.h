// The numbering spaces of the client layer, one definition each, with their numbers written out.
// A number crosses a boundary (a signal argument, a log line) only through `numberOf`; code
// compares names.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vesk::kit {

template <typename Enum>
    requires std::is_enum_v<Enum>
constexpr std::underlying_type_t<Enum> numberOf(Enum value) noexcept {
    return static_cast<std::underlying_type_t<Enum>>(value);
}

// How the network path changed after its first known state (NetworkPathMonitor::changed).
enum class NetworkPathChange : std::uint32_t {
    Restored = 0,  // the path was unusable and is usable again
    Switched = 1,  // the path stayed usable but its transport medium changed
    Lost = 2,      // the path became unusable
};
static_assert(numberOf(NetworkPathChange::Restored) == 0);
static_assert(numberOf(NetworkPathChange::Switched) == 1);
static_assert(numberOf(NetworkPathChange::Lost) == 2);

// Reachability as the platform reports it; the values are those of
// QNetworkInformation::Reachability, which the platform source converts with one function.
enum class Reachability : std::uint32_t {
    Unknown = 0,
    Disconnected = 1,
    Local = 2,
    Site = 3,
    Online = 4,
};
static_assert(numberOf(Reachability::Unknown) == 0);
static_assert(numberOf(Reachability::Disconnected) == 1);
static_assert(numberOf(Reachability::Local) == 2);
static_assert(numberOf(Reachability::Site) == 3);
static_assert(numberOf(Reachability::Online) == 4);

// What the update checker is doing (UpdateState::kind); the interface reads the words "none",
// "fetching", "ready", "installing".
enum class UpdateKind : std::uint32_t {
    None = 0,        // nothing to offer
    Fetching = 1,    // a newer build is being downloaded
    Ready = 2,       // the installer is complete and verified
    Installing = 3,  // the installer was started; final
};
static_assert(numberOf(UpdateKind::None) == 0);
static_assert(numberOf(UpdateKind::Fetching) == 1);
static_assert(numberOf(UpdateKind::Ready) == 2);
static_assert(numberOf(UpdateKind::Installing) == 3);

// The verdict on a downloaded installer file against its signed description.
enum class InstallerCheck : std::uint32_t {
    Valid = 0,       // size and SHA-256 match
    Mismatch = 1,    // the size or the digest differs
    Unreadable = 2,  // the size cannot be determined or a piece cannot be read
};
static_assert(numberOf(InstallerCheck::Valid) == 0);
static_assert(numberOf(InstallerCheck::Mismatch) == 1);
static_assert(numberOf(InstallerCheck::Unreadable) == 2);

// What the authentication holds (Authentication::authenticationState). The profile is tested
// first; SignedIn means held but not confirmed by the service during this run.
enum class AuthenticationState : std::uint32_t {
    SignedOut = 0,          // neither a profile nor a pending sign-in entry
    EntryPending = 1,       // a sign-in waits for recovery or replacement
    SignedIn = 2,           // a stored profile, not confirmed this run
    SignedInConfirmed = 3,  // a profile the service confirmed this run
};
static_assert(numberOf(AuthenticationState::SignedOut) == 0);
static_assert(numberOf(AuthenticationState::EntryPending) == 1);
static_assert(numberOf(AuthenticationState::SignedIn) == 2);
static_assert(numberOf(AuthenticationState::SignedInConfirmed) == 3);

// The failure code shared by the flows of Authentication; each flow says which it produces.
enum class CredentialOutcome : std::uint32_t {
    Invalid = 0,         // local checks failed, or the service answered 400
    BadCredentials = 1,  // sign-in refused the login and password
    Suspended = 2,       // the account is suspended
    EmailExists = 3,     // the e-mail address is taken
    RateLimited = 4,     // 429
    Unavailable = 5,     // no answer, or a 5xx
    DeviceNotBound = 6,  // the device is not bound to the session yet
    Protocol = 7,        // an answer the flow cannot accept
    Storage = 8,         // the sign-in record could not be written
    Conflict = 9,        // a profile is held, or an entry of the same user with another number
    Busy = 10,           // another request is in flight, or the object is closing
};
static_assert(numberOf(CredentialOutcome::Invalid) == 0);
static_assert(numberOf(CredentialOutcome::BadCredentials) == 1);
static_assert(numberOf(CredentialOutcome::Suspended) == 2);
static_assert(numberOf(CredentialOutcome::EmailExists) == 3);
static_assert(numberOf(CredentialOutcome::RateLimited) == 4);
static_assert(numberOf(CredentialOutcome::Unavailable) == 5);
static_assert(numberOf(CredentialOutcome::DeviceNotBound) == 6);
static_assert(numberOf(CredentialOutcome::Protocol) == 7);
static_assert(numberOf(CredentialOutcome::Storage) == 8);
static_assert(numberOf(CredentialOutcome::Conflict) == 9);
static_assert(numberOf(CredentialOutcome::Busy) == 10);

// The state of a bearer token request (EnrollmentAuthorizationProvider::bearerAuthorization).
enum class BearerState : std::uint32_t {
    Available = 0,  // the token is given
    SignedOut = 1,  // no signed-in session
    Closing = 2,    // the authentication is shutting down
};
static_assert(numberOf(BearerState::Available) == 0);
static_assert(numberOf(BearerState::SignedOut) == 1);
static_assert(numberOf(BearerState::Closing) == 2);

// What the provider answers when told the service refused the device-authorised token
// (EnrollmentAuthorizationProvider::authorizationState).
enum class RefusedAuthorization : std::uint32_t {
    RetryOnce = 0,               // try the enrolment once more (never answered by Authentication)
    RegistrationIncomplete = 1,  // the held profile is a registration session
    Final = 2,                   // the sign-in is refused for good
};
static_assert(numberOf(RefusedAuthorization::RetryOnce) == 0);
static_assert(numberOf(RefusedAuthorization::RegistrationIncomplete) == 1);
static_assert(numberOf(RefusedAuthorization::Final) == 2);

// A chat's send decision code; its wire and cache text is sendDecisionName's, read back by
// decodeSendDecisionCode.
enum class SendDecisionCode : std::uint32_t {
    Allowed = 1,
    RequestPending = 2,
    NotAuthorized = 3,
    Blocked = 4,
    AccountDeleted = 5,
};
static_assert(numberOf(SendDecisionCode::Allowed) == 1);
static_assert(numberOf(SendDecisionCode::RequestPending) == 2);
static_assert(numberOf(SendDecisionCode::NotAuthorized) == 3);
static_assert(numberOf(SendDecisionCode::Blocked) == 4);
static_assert(numberOf(SendDecisionCode::AccountDeleted) == 5);

// The runtime's answer to an account-security operation, as the C interface numbers it (the
// runtime's own answer + 1). Results carry it as a number; the facade also answers
// StaleGeneration itself, without calling the runtime, for a generation that is not current.
enum class AccountStatus : std::uint32_t {
    Done = 1,
    NotFound = 2,  // no entry, no row, nothing to disclose
    Invalid = 3,
    Conflict = 4,
    Refused = 5,  // also: a trust read whose stored trust carries the attention flag
    Rejected = 6,
    Failed = 7,       // a crypto deferral in the copies pass
    Unavailable = 8,  // a storage deferral in the copies pass
    StaleGeneration = 9,
    Exhausted = 10,
    RolledBack = 11,
};
static_assert(numberOf(AccountStatus::Done) == 1);
static_assert(numberOf(AccountStatus::NotFound) == 2);
static_assert(numberOf(AccountStatus::Invalid) == 3);
static_assert(numberOf(AccountStatus::Conflict) == 4);
static_assert(numberOf(AccountStatus::Refused) == 5);
static_assert(numberOf(AccountStatus::Rejected) == 6);
static_assert(numberOf(AccountStatus::Failed) == 7);
static_assert(numberOf(AccountStatus::Unavailable) == 8);
static_assert(numberOf(AccountStatus::StaleGeneration) == 9);
static_assert(numberOf(AccountStatus::Exhausted) == 10);
static_assert(numberOf(AccountStatus::RolledBack) == 11);

// What a caller does next with an account status (classifyAccountStatus).
enum class AccountDisposition : std::uint32_t {
    Proceed = 0,          // continue
    NothingPending = 1,   // the queue is empty
    SkipItem = 2,         // move past this one envelope or row
    RefuseRequest = 3,    // the request itself cannot be honoured
    StaleLifecycle = 4,   // the runtime generation is gone
    RetryLater = 5,       // transient; try the pass again later
    RuntimeRejected = 6,  // the runtime refused in a way the caller cannot recover from
};
static_assert(numberOf(AccountDisposition::Proceed) == 0);
static_assert(numberOf(AccountDisposition::NothingPending) == 1);
static_assert(numberOf(AccountDisposition::SkipItem) == 2);
static_assert(numberOf(AccountDisposition::RefuseRequest) == 3);
static_assert(numberOf(AccountDisposition::StaleLifecycle) == 4);
static_assert(numberOf(AccountDisposition::RetryLater) == 5);
static_assert(numberOf(AccountDisposition::RuntimeRejected) == 6);

// The caller's context of an account status (classifyAccountStatus takes it as a number, so
// callers with their own names for these contexts pass their numbers).
enum class AccountOperation : std::uint32_t {
    Listing = 0,             // a queue step: pending rows or entries, the copies pass, history
    RowStep = 1,             // adoption and processing of envelopes
    TrustRead = 2,           // trust
    Completion = 3,          // confirmation of answers
    FailureRecord = 4,       // completion of a sent row (the caller's flag applies)
    ConversationCreate = 5,  // the conversation service's create
};
static_assert(numberOf(AccountOperation::Listing) == 0);
static_assert(numberOf(AccountOperation::RowStep) == 1);
static_assert(numberOf(AccountOperation::TrustRead) == 2);
static_assert(numberOf(AccountOperation::Completion) == 3);
static_assert(numberOf(AccountOperation::FailureRecord) == 4);
static_assert(numberOf(AccountOperation::ConversationCreate) == 5);

// The kind of a runtime event (RuntimeEvent::kind), as the runtime's event record numbers it.
// Message and AttachmentTransfer carry meaning; LabelOne and LabelFour are accepted by their shape
// only and raised by no runtime operation. Every other kind is dropped before it reaches the kit.
enum class RuntimeEventKind : std::int32_t {
    LabelOne = 1,
    Message = 2,
    LabelFour = 4,
    AttachmentTransfer = 5,
};
static_assert(numberOf(RuntimeEventKind::LabelOne) == 1);
static_assert(numberOf(RuntimeEventKind::Message) == 2);
static_assert(numberOf(RuntimeEventKind::LabelFour) == 4);
static_assert(numberOf(RuntimeEventKind::AttachmentTransfer) == 5);

// RuntimeEvent::detail of the kinds LabelOne and LabelFour.
enum class LabelEventDetail : std::int32_t {
    First = 1,
    Second = 2,
};
static_assert(numberOf(LabelEventDetail::First) == 1);
static_assert(numberOf(LabelEventDetail::Second) == 2);

// RuntimeEvent::detail of a Message event: how the account-security message record changed.
enum class MessageEventDetail : std::int32_t {
    Incoming = 1,
    Outgoing = 2,
    Imported = 3,
};
static_assert(numberOf(MessageEventDetail::Incoming) == 1);
static_assert(numberOf(MessageEventDetail::Outgoing) == 2);
static_assert(numberOf(MessageEventDetail::Imported) == 3);

// RuntimeEvent::detail of an AttachmentTransfer event.
enum class AttachmentEventDetail : std::int32_t {
    Progress = 1,
    Cancelled = 2,
    State = 3,
};
static_assert(numberOf(AttachmentEventDetail::Progress) == 1);
static_assert(numberOf(AttachmentEventDetail::Cancelled) == 2);
static_assert(numberOf(AttachmentEventDetail::State) == 3);

// What Runtime::bindProfile found of the profile's device identity.
enum class DeviceIdentityState : std::int32_t {
    Created = 0,  // this call created it
    Existed = 1,  // it existed already
};
static_assert(numberOf(DeviceIdentityState::Created) == 0);
static_assert(numberOf(DeviceIdentityState::Existed) == 1);

// How the session's wait for a delivery round ended (the conversation service's awaitDelivery).
enum class Delivery : std::int32_t {
    Delivered = 0,  // the record was acknowledged, or the hide applied
    Refused = 1,    // the server refused it and the record failed
    Unsettled = 2,  // still pending when the wait ended, or the session lost its runtime or connection
};
static_assert(numberOf(Delivery::Delivered) == 0);
static_assert(numberOf(Delivery::Refused) == 1);
static_assert(numberOf(Delivery::Unsettled) == 2);

}  // namespace vesk::kit
