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

// The interface's decision about a person (the application's Peer::Decision asserts the same
// values); converted from and to a SendDecisionCode only by peerDecisionFromCode and
// codeFromPeerDecision (catalog/peer_decision.h).
enum class PeerDecision : std::uint32_t {
    Allowed = 0,
    RequestPending = 1,
    NotAuthorized = 2,
    Blocked = 3,
    AccountDeleted = 4,
};
static_assert(numberOf(PeerDecision::Allowed) == 0);
static_assert(numberOf(PeerDecision::RequestPending) == 1);
static_assert(numberOf(PeerDecision::NotAuthorized) == 2);
static_assert(numberOf(PeerDecision::Blocked) == 3);
static_assert(numberOf(PeerDecision::AccountDeleted) == 4);

// Why a call of the chat client gave no value (ChatClient); travels on to the chat catalogue.
enum class ChatFailure : std::uint32_t {
    UnusableToken = 0,  // the held token is not an opaque token; nothing sent
    Unauthorized = 1,   // no signed-in profile (nothing sent), or 401
    Closing = 2,        // the authentication is closing; nothing sent
    RateLimited = 3,    // 429
    Unavailable = 4,    // no answer, 408, 425, 5xx; for the read report an unknown 403/404 code
    Invalid = 5,        // an argument refused before sending, any other status, or a bad body
    Busy = 6,           // a list fetch or removal of the same client is running; nothing sent
};
static_assert(numberOf(ChatFailure::UnusableToken) == 0);
static_assert(numberOf(ChatFailure::Unauthorized) == 1);
static_assert(numberOf(ChatFailure::Closing) == 2);
static_assert(numberOf(ChatFailure::RateLimited) == 3);
static_assert(numberOf(ChatFailure::Unavailable) == 4);
static_assert(numberOf(ChatFailure::Invalid) == 5);
static_assert(numberOf(ChatFailure::Busy) == 6);

// Which call of the contact client is made; selects the answer bound and which error codes count.
enum class ContactOperation : std::uint32_t {
    LookUp = 0,        // GET /v1/users/by-number/{number}
    Add = 1,           // POST v1/contacts
    ListContacts = 2,  // GET v1/contacts
    ListRequests = 3,  // GET v1/contact-requests
    Approve = 4,       // POST /v1/contact-requests/{number}/approve
    Reject = 5,        // POST /v1/contact-requests/{number}/reject
    Remove = 6,        // DELETE /v1/contacts/{number}
    ListBlocked = 7,   // GET v1/blocked-users
    Block = 8,         // POST /v1/contacts/{number}/block
    Unblock = 9,       // POST /v1/contacts/{number}/unblock
};
static_assert(numberOf(ContactOperation::LookUp) == 0);
static_assert(numberOf(ContactOperation::Add) == 1);
static_assert(numberOf(ContactOperation::ListContacts) == 2);
static_assert(numberOf(ContactOperation::ListRequests) == 3);
static_assert(numberOf(ContactOperation::Approve) == 4);
static_assert(numberOf(ContactOperation::Reject) == 5);
static_assert(numberOf(ContactOperation::Remove) == 6);
static_assert(numberOf(ContactOperation::ListBlocked) == 7);
static_assert(numberOf(ContactOperation::Block) == 8);
static_assert(numberOf(ContactOperation::Unblock) == 9);

// Why a call of the contact client gave no value (ContactClient); passed unchanged to the contact
// catalogue and the people view.
enum class ContactOutcome : std::uint32_t {
    Invalid = 0,               // an argument refused before sending, or 400
    UnusableToken = 1,         // the held token is not an opaque token; nothing sent
    Unauthorized = 2,          // no signed-in profile (nothing sent), or 401
    DeviceNotBound = 3,        // 403 DEVICE_NOT_BOUND, or the authentication is closing
    UserNotFound = 4,          // 404 USER_NOT_FOUND
    RequestAlreadyExists = 5,  // add: 409 AUTHORIZATION_REQUEST_ALREADY_EXISTS
    RequestIncoming = 6,       // add: 409 AUTHORIZATION_REQUEST_INCOMING
    RequestNotFound = 7,       // approve, reject: 404 AUTHORIZATION_REQUEST_NOT_FOUND
    RelationBlocked = 8,       // 403 RELATION_BLOCKED
    RateLimited = 9,           // 429
    Unavailable = 10,          // no answer (also one over its bound), 408, 425, 5xx
    Protocol = 11,             // any other status or code, or a body that breaks the call's rules
    Busy = 12,                 // another call of the same client is running; nothing sent
};
static_assert(numberOf(ContactOutcome::Invalid) == 0);
static_assert(numberOf(ContactOutcome::UnusableToken) == 1);
static_assert(numberOf(ContactOutcome::Unauthorized) == 2);
static_assert(numberOf(ContactOutcome::DeviceNotBound) == 3);
static_assert(numberOf(ContactOutcome::UserNotFound) == 4);
static_assert(numberOf(ContactOutcome::RequestAlreadyExists) == 5);
static_assert(numberOf(ContactOutcome::RequestIncoming) == 6);
static_assert(numberOf(ContactOutcome::RequestNotFound) == 7);
static_assert(numberOf(ContactOutcome::RelationBlocked) == 8);
static_assert(numberOf(ContactOutcome::RateLimited) == 9);
static_assert(numberOf(ContactOutcome::Unavailable) == 10);
static_assert(numberOf(ContactOutcome::Protocol) == 11);
static_assert(numberOf(ContactOutcome::Busy) == 12);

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

// The device enrolment as the runtime's load reports it (DeviceEnrollmentRecord::status). Ready
// is pending (the service's verdict is not recorded yet), Completed holds the service's
// acceptance; every other value is a closed enrolment. The load never answers 4; a record that
// carries it is read as closed like the others.
enum class DeviceEnrollmentStatus : std::uint32_t {
    Ready = 1,
    Completed = 2,
    MissingDeviceIdentity = 3,
    InvalidRequest = 5,  // also what a run that failed on this computer reports (EnrollmentResult)
    IntentConflict = 6,
    Rejected = 7,
    RejectedPermanently = 8,
    Failed = 9,
    StaleGeneration = 10,
};
static_assert(numberOf(DeviceEnrollmentStatus::Ready) == 1);
static_assert(numberOf(DeviceEnrollmentStatus::Completed) == 2);
static_assert(numberOf(DeviceEnrollmentStatus::MissingDeviceIdentity) == 3);
static_assert(numberOf(DeviceEnrollmentStatus::InvalidRequest) == 5);
static_assert(numberOf(DeviceEnrollmentStatus::IntentConflict) == 6);
static_assert(numberOf(DeviceEnrollmentStatus::Rejected) == 7);
static_assert(numberOf(DeviceEnrollmentStatus::RejectedPermanently) == 8);
static_assert(numberOf(DeviceEnrollmentStatus::Failed) == 9);
static_assert(numberOf(DeviceEnrollmentStatus::StaleGeneration) == 10);

// The normalised error code the runtime stores with an enrolment; the runtime spells the names
// in lower snake case ("none", "transport_unavailable", ...). DeviceKeysConflict and
// UnsupportedCryptoVersion are produced by the runtime only.
enum class DeviceEnrollmentErrorCode : std::uint32_t {
    None = 0,
    TransportUnavailable = 1,
    ServerUnavailable = 2,
    RateLimited = 3,
    AuthenticationRequired = 4,
    ProtocolError = 5,
    DeviceConflict = 6,
    DeviceKeysConflict = 7,
    DeviceRevoked = 8,
    DeviceLimitExceeded = 9,
    InvalidRequest = 10,
    UnsupportedCryptoVersion = 11,
    AuthenticationRejected = 12,
    RetryableFailure = 13,
    Conflict = 14,
    PermanentRejected = 15,
};
static_assert(numberOf(DeviceEnrollmentErrorCode::None) == 0);
static_assert(numberOf(DeviceEnrollmentErrorCode::TransportUnavailable) == 1);
static_assert(numberOf(DeviceEnrollmentErrorCode::ServerUnavailable) == 2);
static_assert(numberOf(DeviceEnrollmentErrorCode::RateLimited) == 3);
static_assert(numberOf(DeviceEnrollmentErrorCode::AuthenticationRequired) == 4);
static_assert(numberOf(DeviceEnrollmentErrorCode::ProtocolError) == 5);
static_assert(numberOf(DeviceEnrollmentErrorCode::DeviceConflict) == 6);
static_assert(numberOf(DeviceEnrollmentErrorCode::DeviceKeysConflict) == 7);
static_assert(numberOf(DeviceEnrollmentErrorCode::DeviceRevoked) == 8);
static_assert(numberOf(DeviceEnrollmentErrorCode::DeviceLimitExceeded) == 9);
static_assert(numberOf(DeviceEnrollmentErrorCode::InvalidRequest) == 10);
static_assert(numberOf(DeviceEnrollmentErrorCode::UnsupportedCryptoVersion) == 11);
static_assert(numberOf(DeviceEnrollmentErrorCode::AuthenticationRejected) == 12);
static_assert(numberOf(DeviceEnrollmentErrorCode::RetryableFailure) == 13);
static_assert(numberOf(DeviceEnrollmentErrorCode::Conflict) == 14);
static_assert(numberOf(DeviceEnrollmentErrorCode::PermanentRejected) == 15);

// The class of the service's answer to an enrolment, as the runtime takes it with the code.
enum class EnrollmentAnswerClass : std::uint32_t {
    Accepted = 1,      // with code None only
    Retryable = 2,     // also a malformed answer; the enrolment stays pending
    Unauthorized = 3,  // with AuthenticationRequired only; stays pending
    Conflict = 4,      // closes the enrolment
    Invalid = 5,       // closes the enrolment
};
static_assert(numberOf(EnrollmentAnswerClass::Accepted) == 1);
static_assert(numberOf(EnrollmentAnswerClass::Retryable) == 2);
static_assert(numberOf(EnrollmentAnswerClass::Unauthorized) == 3);
static_assert(numberOf(EnrollmentAnswerClass::Conflict) == 4);
static_assert(numberOf(EnrollmentAnswerClass::Invalid) == 5);

// What the runtime answered when it took an enrolment verdict; None when it took none.
enum class EnrollmentCompletionStage : std::uint32_t {
    None = 0,
    Enrolled = 1,         // the acceptance is recorded
    Pending = 2,          // retryable and unauthorised answers
    Conflict = 3,         // closed after a conflict
    Invalid = 4,          // closed as invalid
    Refused = 5,          // the verdict does not fit the enrolment
    NotStored = 6,        // the completion could not be stored
    StaleGeneration = 7,  // the record belongs to another runtime generation
    StaleOperation = 8,   // the enrolment operation is no longer the current one
};
static_assert(numberOf(EnrollmentCompletionStage::None) == 0);
static_assert(numberOf(EnrollmentCompletionStage::Enrolled) == 1);
static_assert(numberOf(EnrollmentCompletionStage::Pending) == 2);
static_assert(numberOf(EnrollmentCompletionStage::Conflict) == 3);
static_assert(numberOf(EnrollmentCompletionStage::Invalid) == 4);
static_assert(numberOf(EnrollmentCompletionStage::Refused) == 5);
static_assert(numberOf(EnrollmentCompletionStage::NotStored) == 6);
static_assert(numberOf(EnrollmentCompletionStage::StaleGeneration) == 7);
static_assert(numberOf(EnrollmentCompletionStage::StaleOperation) == 8);

// The registration-key calls: what is asked, and what came back.
enum class RegistrationKeyMode : std::uint32_t {
    Reveal = 1,       // give the key
    Acknowledge = 2,  // the person saved it
};
static_assert(numberOf(RegistrationKeyMode::Reveal) == 1);
static_assert(numberOf(RegistrationKeyMode::Acknowledge) == 2);

enum class RegistrationKeyOutcome : std::uint32_t {
    Key = 0,           // the key is given
    Acknowledged = 1,  // the key was acknowledged
    NoKey = 2,         // there is no key to give or acknowledge
    NotCompleted = 3,  // the enrolment is not completed yet
};
static_assert(numberOf(RegistrationKeyOutcome::Key) == 0);
static_assert(numberOf(RegistrationKeyOutcome::Acknowledged) == 1);
static_assert(numberOf(RegistrationKeyOutcome::NoKey) == 2);
static_assert(numberOf(RegistrationKeyOutcome::NotCompleted) == 3);

// The state of the enrolment the runtime reports with a registration key.
enum class RegistrationKeyState : std::uint32_t {
    NoEnrollment = 0,
    Pending = 1,
    Completed = 2,
    Rejected = 3,
};
static_assert(numberOf(RegistrationKeyState::NoEnrollment) == 0);
static_assert(numberOf(RegistrationKeyState::Pending) == 1);
static_assert(numberOf(RegistrationKeyState::Completed) == 2);
static_assert(numberOf(RegistrationKeyState::Rejected) == 3);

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

// The kind of an attachment as its application metadata names it (AttachmentMetadata::kind).
// 1 is not an attachment kind: the conversation view uses it for a plain text message.
enum class AttachmentKind : std::uint32_t {
    Unclassified = 0,  // no kind, a kind that does not fit its content type, or a rejected record
    Image = 2,
    Video = 3,
    Audio = 4,
    File = 5,
};
static_assert(numberOf(AttachmentKind::Unclassified) == 0);
static_assert(numberOf(AttachmentKind::Image) == 2);
static_assert(numberOf(AttachmentKind::Video) == 3);
static_assert(numberOf(AttachmentKind::Audio) == 4);
static_assert(numberOf(AttachmentKind::File) == 5);

// ---- WebSocket (websocket/) ----

// Why a WebSocket attempt or an operation over it failed (WebSocketFailure::kind); the name is
// also the failure's text form (failureText).
enum class WebSocketFailureKind : std::int32_t {
    AuthenticationRequired = 0,       // no signed-in token; the upgrade was refused with 401
    AuthenticationUnavailable = 1,    // the authorization provider is closing
    InvalidAuthorization = 2,         // the token is not an opaque token
    TransportUnavailable = 3,         // the connection failed, dropped or could not be written
    ProtocolViolation = 4,            // a frame broke the protocol
    IncompatibleCapabilities = 5,     // the server lacks a required capability
    ClientTooOld = 6,                 // the server refused this build
    ApplicationEventUnavailable = 7,  // an event had to be delivered while no sink was current
    ServerRejected = 8,               // the server refused a command for good
    RuntimeRejected = 9,              // the runtime refused a call
    StaleLifecycle = 10,              // a connection id or lease is not current, or the runtime is gone
    ResumeUnavailable = 11,           // the server could not resume
    ResumeRejected = 12,              // the server rejected the resume
    ResumeCursorReset = 13,           // the offered cursor was refused and has been forgotten
};
static_assert(numberOf(WebSocketFailureKind::AuthenticationRequired) == 0);
static_assert(numberOf(WebSocketFailureKind::AuthenticationUnavailable) == 1);
static_assert(numberOf(WebSocketFailureKind::InvalidAuthorization) == 2);
static_assert(numberOf(WebSocketFailureKind::TransportUnavailable) == 3);
static_assert(numberOf(WebSocketFailureKind::ProtocolViolation) == 4);
static_assert(numberOf(WebSocketFailureKind::IncompatibleCapabilities) == 5);
static_assert(numberOf(WebSocketFailureKind::ClientTooOld) == 6);
static_assert(numberOf(WebSocketFailureKind::ApplicationEventUnavailable) == 7);
static_assert(numberOf(WebSocketFailureKind::ServerRejected) == 8);
static_assert(numberOf(WebSocketFailureKind::RuntimeRejected) == 9);
static_assert(numberOf(WebSocketFailureKind::StaleLifecycle) == 10);
static_assert(numberOf(WebSocketFailureKind::ResumeUnavailable) == 11);
static_assert(numberOf(WebSocketFailureKind::ResumeRejected) == 12);
static_assert(numberOf(WebSocketFailureKind::ResumeCursorReset) == 13);

// The WebSocket's state (WebSocketState::kind). Closed carries the failure kind in the state's
// value; every other kind carries kWebSocketStateValue.
enum class WebSocketStateKind : std::int32_t {
    Idle = 0,       // constructed, no attempt yet
    Preparing = 1,  // connectSocket runs its preflight
    Opening = 2,    // the socket is opening or the session handshake is under way
    Ready = 3,      // the session is established
    Stopped = 4,    // the WebSocket is being destroyed
    Closed = 5,     // the attempt ended
};
static_assert(numberOf(WebSocketStateKind::Idle) == 0);
static_assert(numberOf(WebSocketStateKind::Preparing) == 1);
static_assert(numberOf(WebSocketStateKind::Opening) == 2);
static_assert(numberOf(WebSocketStateKind::Ready) == 3);
static_assert(numberOf(WebSocketStateKind::Stopped) == 4);
static_assert(numberOf(WebSocketStateKind::Closed) == 5);

// The session handshake of one connection attempt (WebSocket::handshakeState).
enum class HandshakeState : std::uint32_t {
    AwaitingOutcome = 0,  // "session.resume" sent or about to be
    Resumed = 1,          // "session.resume.complete" accepted
    Refused = 2,          // "session.resume.unavailable" or "session.resume.rejected"
};
static_assert(numberOf(HandshakeState::AwaitingOutcome) == 0);
static_assert(numberOf(HandshakeState::Resumed) == 1);
static_assert(numberOf(HandshakeState::Refused) == 2);

// What recordResumeBoundary reports to the runtime (the runtime's boundary numbers).
enum class ResumeBoundary : std::int32_t {
    Resumed = 1,      // the server resumed; also each covered position
    Unavailable = 2,  // the server could not resume
    Rejected = 3,     // the server rejected the resume
    Reset = 4,        // forget the offered cursor
};
static_assert(numberOf(ResumeBoundary::Resumed) == 1);
static_assert(numberOf(ResumeBoundary::Unavailable) == 2);
static_assert(numberOf(ResumeBoundary::Rejected) == 3);
static_assert(numberOf(ResumeBoundary::Reset) == 4);

// What the WebSocket leaves for the connect loop when its transport failed without the server
// ending the connection (WebSocket::takeTransportHint answers the number).
enum class TransportHint : std::uint32_t {
    Stalled = 0,          // a deadline passed, or a command went unanswered
    TransportFailed = 1,  // the transport failed or a write did not go out
};
static_assert(numberOf(TransportHint::Stalled) == 0);
static_assert(numberOf(TransportHint::TransportFailed) == 1);

// ---- end WebSocket ----

// Where a catalogue operation failed (CatalogFailure::source); every result that is not a failure
// carries Local with ChatFailure::Invalid and ContactOutcome::Protocol.
enum class CatalogSource : std::int32_t {
    Local = 0,           // no request failed: the runtime was missing or changed, or local work failed
    ChatRequest = 1,     // a chat call failed (CatalogFailure::chat says why)
    ContactRequest = 2,  // a people call failed (CatalogFailure::contact says why)
    LocalRemoval = 3,    // the local-only removal of a chat could not be recorded
};
static_assert(numberOf(CatalogSource::Local) == 0);
static_assert(numberOf(CatalogSource::ChatRequest) == 1);
static_assert(numberOf(CatalogSource::ContactRequest) == 2);
static_assert(numberOf(CatalogSource::LocalRemoval) == 3);

// What one attachment step of the facade answers (the transfer steps of Runtime): Proceed (a
// chunk or a step was handed out or recorded, or all is done), Idle (nothing to do now or not
// allowed), RetryLater (waiting, or a failure to try again on a later pass), Stale (the
// generation is not current), Failed (the transfer failed or the runtime could not store).
enum class AttachmentStep : std::uint32_t {
    Proceed = 0,
    Idle = 1,
    RetryLater = 2,
    Stale = 3,
    Failed = 4,
};
static_assert(numberOf(AttachmentStep::Proceed) == 0);
static_assert(numberOf(AttachmentStep::Idle) == 1);
static_assert(numberOf(AttachmentStep::RetryLater) == 2);
static_assert(numberOf(AttachmentStep::Stale) == 3);
static_assert(numberOf(AttachmentStep::Failed) == 4);

// What Runtime::accountAttachment answers: nothing was pending from an empty cursor; routes were
// examined (or the cursor ran out and was cleared); the generation is stale; one uploaded
// attachment was queued as an account message.
enum class AccountAttachmentPass : std::uint32_t {
    NothingPending = 1,
    Examined = 2,
    Stale = 3,
    Queued = 5,
};
static_assert(numberOf(AccountAttachmentPass::NothingPending) == 1);
static_assert(numberOf(AccountAttachmentPass::Examined) == 2);
static_assert(numberOf(AccountAttachmentPass::Stale) == 3);
static_assert(numberOf(AccountAttachmentPass::Queued) == 5);

// ---- Attachment work and the conversation service's attachments ----
// What one step of an attachment work pass reports; the facade's step answers (AttachmentStep,
// AccountAttachmentPass) use the same numbers.
enum class AttachmentStepOutcome : std::uint32_t {
    Progressed = 0,  // a unit of work was done
    Idle = 1,        // nothing to do
    RetryLater = 2,  // back off this step
    Halt = 3,        // the runtime or the session is gone: end the pass
    Advanced = 4,    // progressed (a transfer reached its end); counted like Progressed
    HandedOn = 5,    // the account-attachment step queued an attachment message
};
static_assert(numberOf(AttachmentStepOutcome::Progressed) == 0);
static_assert(numberOf(AttachmentStepOutcome::Idle) == 1);
static_assert(numberOf(AttachmentStepOutcome::RetryLater) == 2);
static_assert(numberOf(AttachmentStepOutcome::Halt) == 3);
static_assert(numberOf(AttachmentStepOutcome::Advanced) == 4);
static_assert(numberOf(AttachmentStepOutcome::HandedOn) == 5);

// How an attachment work pass ended.
enum class AttachmentPassResult : std::uint32_t {
    MoreWork = 0,  // some step progressed
    Idle = 1,      // no step had work and none is backing off
    Waiting = 2,   // some step is backing off
    Halted = 3,    // the gate closed or the runtime is gone
};
static_assert(numberOf(AttachmentPassResult::MoreWork) == 0);
static_assert(numberOf(AttachmentPassResult::Idle) == 1);
static_assert(numberOf(AttachmentPassResult::Waiting) == 2);
static_assert(numberOf(AttachmentPassResult::Halted) == 3);

// What sendFile and sendPhoto answer; the projection shows the notice named beside each.
enum class AttachmentSendOutcome : std::uint32_t {
    Queued = 0,       // admitted; the upload starts (no notice)
    InvalidFile = 1,  // the file or photo bytes break a rule ("invalidFile")
    TooLarge = 2,     // the file is above 100 MiB ("fileTooLarge")
    NotAllowed = 3,   // no runtime, or the chat's send decision is not allowed ("fileFailed")
    Unconfirmed = 4,  // the admission gave no value, or status 3 without ready ("fileUnconfirmed")
    Failed = 5,       // any other refusal, or the photo was not stored ("fileFailed")
};
static_assert(numberOf(AttachmentSendOutcome::Queued) == 0);
static_assert(numberOf(AttachmentSendOutcome::InvalidFile) == 1);
static_assert(numberOf(AttachmentSendOutcome::TooLarge) == 2);
static_assert(numberOf(AttachmentSendOutcome::NotAllowed) == 3);
static_assert(numberOf(AttachmentSendOutcome::Unconfirmed) == 4);
static_assert(numberOf(AttachmentSendOutcome::Failed) == 5);

// The runtime's answer to an attachment admission (AttachmentAdmission::status); ready with 1..3
// is accepted.
enum class AttachmentAdmissionStatus : std::uint32_t {
    Prepared = 1,
    AlreadyPrepared = 2,
    NotReadyYet = 3,
    Invalid = 4,
    Stale = 5,
    StorageUnavailable = 6,
    Conflict = 7,
    OfferAgain = 8,
    MediaCacheMiss = 9,
};
static_assert(numberOf(AttachmentAdmissionStatus::Prepared) == 1);
static_assert(numberOf(AttachmentAdmissionStatus::AlreadyPrepared) == 2);
static_assert(numberOf(AttachmentAdmissionStatus::NotReadyYet) == 3);
static_assert(numberOf(AttachmentAdmissionStatus::Invalid) == 4);
static_assert(numberOf(AttachmentAdmissionStatus::Stale) == 5);
static_assert(numberOf(AttachmentAdmissionStatus::StorageUnavailable) == 6);
static_assert(numberOf(AttachmentAdmissionStatus::Conflict) == 7);
static_assert(numberOf(AttachmentAdmissionStatus::OfferAgain) == 8);
static_assert(numberOf(AttachmentAdmissionStatus::MediaCacheMiss) == 9);

// What readFile found for a photo.
enum class AttachmentFileStatus : std::uint32_t {
    NotAvailable = 0,  // not a readable photo, or no stored copy yet
    TooLarge = 1,      // the stored copy is above 4 MiB
    ReadFailed = 2,    // no runtime, a failed lookup or read, or no bytes
    Ready = 3,
};
static_assert(numberOf(AttachmentFileStatus::NotAvailable) == 0);
static_assert(numberOf(AttachmentFileStatus::TooLarge) == 1);
static_assert(numberOf(AttachmentFileStatus::ReadFailed) == 2);
static_assert(numberOf(AttachmentFileStatus::Ready) == 3);
// ---- end attachment work and the conversation service's attachments ----


// What an entry of the recovery key yields (Authentication::enterRecoveryKey); the session worker
// shows each with its own message.
enum class RecoveryOutcome : std::int32_t {
    Entered = 0,          // this computer is the account's device and the profile is signed in
    KeyRequired = 1,      // the flow needs the recovery key and none was given
    KeyMalformed = 2,     // the key text is not a valid key
    WrongKey = 3,         // the key does not open the account's escrow
    SignInAgain = 4,      // the replacement token is no longer accepted
    Unavailable = 5,      // the account cannot be entered with a key
    RestartRequired = 6,  // local or service state conflicts; the sign-in must start again
    RetryLater = 7,       // transient or unexpected; Retry-After when the service gave one
};
static_assert(numberOf(RecoveryOutcome::Entered) == 0);
static_assert(numberOf(RecoveryOutcome::KeyRequired) == 1);
static_assert(numberOf(RecoveryOutcome::KeyMalformed) == 2);
static_assert(numberOf(RecoveryOutcome::WrongKey) == 3);
static_assert(numberOf(RecoveryOutcome::SignInAgain) == 4);
static_assert(numberOf(RecoveryOutcome::Unavailable) == 5);
static_assert(numberOf(RecoveryOutcome::RestartRequired) == 6);
static_assert(numberOf(RecoveryOutcome::RetryLater) == 7);

// Why a recovery request gave no value (the three account recovery calls).
enum class RecoveryFailureKind : std::int32_t {
    Unauthorized = 0,         // the service refused the replacement token (401)
    ReplacementSettled = 1,   // the replacement was completed already, or conflicts with one that was
    RecoveryUnavailable = 2,  // recovery is not available for the account
    ProofRejected = 3,        // the proof is missing or its challenge is stale
    DeviceConflict = 4,       // the service holds a conflicting device
    Transient = 5,            // no answer, 408, 425, 429 or 5xx; carries the Retry-After
    Unexpected = 6,           // any other answer, a malformed body, or invalid input
};
static_assert(numberOf(RecoveryFailureKind::Unauthorized) == 0);
static_assert(numberOf(RecoveryFailureKind::ReplacementSettled) == 1);
static_assert(numberOf(RecoveryFailureKind::RecoveryUnavailable) == 2);
static_assert(numberOf(RecoveryFailureKind::ProofRejected) == 3);
static_assert(numberOf(RecoveryFailureKind::DeviceConflict) == 4);
static_assert(numberOf(RecoveryFailureKind::Transient) == 5);
static_assert(numberOf(RecoveryFailureKind::Unexpected) == 6);

// ---- The account calls of the authentication: password change, account summary, deletion ----
// The first step of a password change (Authentication::requestPasswordChange).
enum class PasswordChangeOutcome : std::uint32_t {
    ChallengeIssued = 0,     // 202 with a usable challenge id; the code is on its way by e-mail
    WrongPassword = 1,       // 403 INVALID_PASSWORD
    NewPasswordRefused = 2,  // the new password failed the local checks (nothing sent), or 400
    RateLimited = 3,         // 429
    MailUnavailable = 4,     // 503 MAIL_UNAVAILABLE
    Unauthorized = 5,        // 401
    Failed = 6,              // no answer, a 202 without a usable challenge id, any other status
    Refused = 7,             // the current password failed the local checks, or nothing was sent
};
static_assert(numberOf(PasswordChangeOutcome::ChallengeIssued) == 0);
static_assert(numberOf(PasswordChangeOutcome::WrongPassword) == 1);
static_assert(numberOf(PasswordChangeOutcome::NewPasswordRefused) == 2);
static_assert(numberOf(PasswordChangeOutcome::RateLimited) == 3);
static_assert(numberOf(PasswordChangeOutcome::MailUnavailable) == 4);
static_assert(numberOf(PasswordChangeOutcome::Unauthorized) == 5);
static_assert(numberOf(PasswordChangeOutcome::Failed) == 6);
static_assert(numberOf(PasswordChangeOutcome::Refused) == 7);

// The second step of a password change (Authentication::confirmPasswordChange).
enum class PasswordConfirmOutcome : std::uint32_t {
    Changed = 0,       // 200
    WrongCode = 1,     // 403 INVALID_CODE
    Expired = 2,       // 410
    RateLimited = 3,   // 429
    Unauthorized = 4,  // 401
    Failed = 5,        // no answer, or any other status
    Refused = 6,       // the code or challenge id failed the local checks, or nothing was sent
};
static_assert(numberOf(PasswordConfirmOutcome::Changed) == 0);
static_assert(numberOf(PasswordConfirmOutcome::WrongCode) == 1);
static_assert(numberOf(PasswordConfirmOutcome::Expired) == 2);
static_assert(numberOf(PasswordConfirmOutcome::RateLimited) == 3);
static_assert(numberOf(PasswordConfirmOutcome::Unauthorized) == 4);
static_assert(numberOf(PasswordConfirmOutcome::Failed) == 5);
static_assert(numberOf(PasswordConfirmOutcome::Refused) == 6);

// How a 200 answer of GET v1/me reads against the held profile (readAccountSummaryAnswer).
enum class AccountSummaryVerdict : std::uint32_t {
    Accepted = 0,      // this person's account, with usable e-mail, display name and avatar
    OtherAccount = 1,  // "id" or "number" is present and is not the held one as a string
    Malformed = 2,     // not a JSON object, an identity key missing, or a field of the wrong form
};
static_assert(numberOf(AccountSummaryVerdict::Accepted) == 0);
static_assert(numberOf(AccountSummaryVerdict::OtherAccount) == 1);
static_assert(numberOf(AccountSummaryVerdict::Malformed) == 2);

// What an account deletion request came to (Authentication::deleteAccount).
enum class DeletionOutcome : std::uint32_t {
    Deleted = 0,        // 200 with "deleted": true
    WrongPassword = 1,  // 403 INVALID_PASSWORD
    RateLimited = 2,    // 429
    Unauthorized = 3,   // 401
    NoAnswer = 4,       // no usable answer (none, 408, 5xx, another 200), or closing or busy at the start
    Failed = 5,         // preconditions not met, the unanswered mark not stored, any other status
};
static_assert(numberOf(DeletionOutcome::Deleted) == 0);
static_assert(numberOf(DeletionOutcome::WrongPassword) == 1);
static_assert(numberOf(DeletionOutcome::RateLimited) == 2);
static_assert(numberOf(DeletionOutcome::Unauthorized) == 3);
static_assert(numberOf(DeletionOutcome::NoAnswer) == 4);
static_assert(numberOf(DeletionOutcome::Failed) == 5);

// What settling an answered account deletion did (Authentication::clearAccountDeletion).
enum class DeletionSettlement : std::uint32_t {
    Kept = 0,        // the deletion was cleared and the session stays, or there was none to clear
    SignedOut = 1,   // cleared, and the refusal it had held back signed the session out
    Unanswered = 2,  // still marked unanswered: nothing changed
    NotStored = 3,   // the cleared record could not be written: nothing changed
};
static_assert(numberOf(DeletionSettlement::Kept) == 0);
static_assert(numberOf(DeletionSettlement::SignedOut) == 1);
static_assert(numberOf(DeletionSettlement::Unanswered) == 2);
static_assert(numberOf(DeletionSettlement::NotStored) == 3);

// What a download of a person's picture came to (fetchAvatar).
enum class AvatarFetchKind : std::uint32_t {
    Picture = 0,       // a fresh answer, or the cached copy confirmed by 304: the JPEG
    NoPicture = 1,     // 403 or 404: nothing the caller may see
    TryLater = 2,      // no answer, 408, 425, 429 or any status from 500
    Unauthorized = 3,  // 401: the sign-in is no longer valid
    NoSession = 4,     // no bearer token, or the session closed or its token changed meanwhile
    Refused = 5,       // invalid input, closed before the request, a wrong answer, any other status
};
static_assert(numberOf(AvatarFetchKind::Picture) == 0);
static_assert(numberOf(AvatarFetchKind::NoPicture) == 1);
static_assert(numberOf(AvatarFetchKind::TryLater) == 2);
static_assert(numberOf(AvatarFetchKind::Unauthorized) == 3);
static_assert(numberOf(AvatarFetchKind::NoSession) == 4);
static_assert(numberOf(AvatarFetchKind::Refused) == 5);

// What a change of the signed-in person's own picture came to (uploadOwnAvatar, removeOwnAvatar).
enum class OwnAvatarKind : std::uint32_t {
    Done = 0,          // the upload was accepted (with its reference) or the removal answered 204
    Refused = 1,       // 400 to an upload, or input not acceptable before any request
    Unanswered = 2,    // no answer, 408, 425, 5xx, or an upload's 200 without valid avatar fields
    Unauthorized = 3,  // 401
    RateLimited = 4,   // 429
    Unavailable = 5,   // 403, the session is not open, or no valid bearer token
    Invalid = 6,       // any other status
};
static_assert(numberOf(OwnAvatarKind::Done) == 0);
static_assert(numberOf(OwnAvatarKind::Refused) == 1);
static_assert(numberOf(OwnAvatarKind::Unanswered) == 2);
static_assert(numberOf(OwnAvatarKind::Unauthorized) == 3);
static_assert(numberOf(OwnAvatarKind::RateLimited) == 4);
static_assert(numberOf(OwnAvatarKind::Unavailable) == 5);
static_assert(numberOf(OwnAvatarKind::Invalid) == 6);

// ---- The account sync's sending half: key lookups and refusal classes ----
// What the own key list lookup answered (fetchAccountKeys).
enum class AccountKeysKind : std::int32_t {
    Fetched = 0,
    Unauthorized = 1,  // 401 or 403
    RetryLater = 2,    // no answer, 408, 425, 429 or 5xx
    Malformed = 3,     // any other status, or an answer that breaks a rule
};
static_assert(numberOf(AccountKeysKind::Fetched) == 0);
static_assert(numberOf(AccountKeysKind::Unauthorized) == 1);
static_assert(numberOf(AccountKeysKind::RetryLater) == 2);
static_assert(numberOf(AccountKeysKind::Malformed) == 3);

// What the chat capability lookup answered (fetchChatAccountCapability).
enum class ChatCapabilityKind : std::int32_t {
    Fetched = 0,
    NotFound = 1,      // 404
    Unauthorized = 2,  // 401
    Forbidden = 3,     // 403
    RetryLater = 4,    // no answer, 408, 425, 429 or 5xx
    Malformed = 5,     // any other status, an answer that breaks a rule, or an invalid argument
};
static_assert(numberOf(ChatCapabilityKind::Fetched) == 0);
static_assert(numberOf(ChatCapabilityKind::NotFound) == 1);
static_assert(numberOf(ChatCapabilityKind::Unauthorized) == 2);
static_assert(numberOf(ChatCapabilityKind::Forbidden) == 3);
static_assert(numberOf(ChatCapabilityKind::RetryLater) == 4);
static_assert(numberOf(ChatCapabilityKind::Malformed) == 5);

// Why a dispatched outbox row was not accepted: the failure code of the runtime's fail request.
// AcceptanceUnknown keeps the row prepared; Uninterpreted keeps it until its 50th refusal; the
// others fail it for good.
enum class OutboundRejection : std::int32_t {
    AcceptanceUnknown = 1,
    GenerationWithdrawn = 2,
    IdempotencyConflict = 3,
    InvalidInput = 4,
    RelationNotAllowed = 5,
    Uninterpreted = 6,
};
static_assert(numberOf(OutboundRejection::AcceptanceUnknown) == 1);
static_assert(numberOf(OutboundRejection::GenerationWithdrawn) == 2);
static_assert(numberOf(OutboundRejection::IdempotencyConflict) == 3);
static_assert(numberOf(OutboundRejection::InvalidInput) == 4);
static_assert(numberOf(OutboundRejection::RelationNotAllowed) == 5);
static_assert(numberOf(OutboundRejection::Uninterpreted) == 6);

// ---- The application session: its state kinds and the answers of its runtime open ----
// The kind of the session's state record (NetworkState::kind), announced by stateChanged.
enum class NetworkStateKind : std::int32_t {
    Idle = 0,            // no runtime open or opening (the start; also after a busy open)
    OpeningRuntime = 1,  // the local runtime is being opened
    RuntimeOpen = 2,     // open, network work not started; detail is the device id
    Enrolling = 3,       // network work started or restarted: its enrolment step
    WaitingToRetry = 4,  // a pause between connection attempts (reason, attempt, delayMs)
    Connecting = 5,      // a connection attempt runs
    Syncing = 6,         // connected, account sync running
    Connected = 7,       // connected and in step
    ClientTooOld = 8,    // the service refuses this client build
    Unauthorized = 9,    // no signed-in profile, or the service refused the sign-in
    Failed = 10,         // failure holds the text ("profile owner mismatch", "bootstrap", "create N", ...)
    Closing = 11,        // the local runtime is being closed
    Closed = 12,         // the local runtime is closed
};
static_assert(numberOf(NetworkStateKind::Idle) == 0);
static_assert(numberOf(NetworkStateKind::OpeningRuntime) == 1);
static_assert(numberOf(NetworkStateKind::RuntimeOpen) == 2);
static_assert(numberOf(NetworkStateKind::Enrolling) == 3);
static_assert(numberOf(NetworkStateKind::WaitingToRetry) == 4);
static_assert(numberOf(NetworkStateKind::Connecting) == 5);
static_assert(numberOf(NetworkStateKind::Syncing) == 6);
static_assert(numberOf(NetworkStateKind::Connected) == 7);
static_assert(numberOf(NetworkStateKind::ClientTooOld) == 8);
static_assert(numberOf(NetworkStateKind::Unauthorized) == 9);
static_assert(numberOf(NetworkStateKind::Failed) == 10);
static_assert(numberOf(NetworkStateKind::Closing) == 11);
static_assert(numberOf(NetworkStateKind::Closed) == 12);

// What ApplicationSession::openLocalRuntime answered.
enum class OpenFailure : std::int32_t {
    None = 0,           // the runtime is open (state RuntimeOpen)
    Refused = 1,        // ending, already open, or overtaken by a newer open or close
    SignedOut = 2,      // no signed-in profile (state Unauthorized)
    OwnerMismatch = 3,  // the signed-in profile is another user's (Failed "profile owner mismatch")
    Busy = 4,           // the profile's runtime is in use elsewhere (state Idle)
    Failed = 5,         // not created ("create N") or not prepared ("bootstrap") (state Failed)
};
static_assert(numberOf(OpenFailure::None) == 0);
static_assert(numberOf(OpenFailure::Refused) == 1);
static_assert(numberOf(OpenFailure::SignedOut) == 2);
static_assert(numberOf(OpenFailure::OwnerMismatch) == 3);
static_assert(numberOf(OpenFailure::Busy) == 4);
static_assert(numberOf(OpenFailure::Failed) == 5);

// The runtime's answer to cancelling an attachment transfer (Runtime::cancelAttachmentTransfer).
enum class AttachmentCancelStatus : std::uint32_t {
    Cancelled = 1,
    AlreadyCancelled = 2,
    NotCancellable = 3,  // the transfer's state no longer allows it
    UnknownTransfer = 4,
    StaleGeneration = 5,
    Failure = 6,
    InvalidRequest = 7,
};
static_assert(numberOf(AttachmentCancelStatus::Cancelled) == 1);
static_assert(numberOf(AttachmentCancelStatus::AlreadyCancelled) == 2);
static_assert(numberOf(AttachmentCancelStatus::NotCancellable) == 3);
static_assert(numberOf(AttachmentCancelStatus::UnknownTransfer) == 4);
static_assert(numberOf(AttachmentCancelStatus::StaleGeneration) == 5);
static_assert(numberOf(AttachmentCancelStatus::Failure) == 6);
static_assert(numberOf(AttachmentCancelStatus::InvalidRequest) == 7);
// ---- end the application session ----


// ---- The account sync's receiving half: the inbox drain ----
// How one account inbox drain ended (AccountInboxDrainOutcome::kind).
enum class AccountInboxDrainKind : std::int32_t {
    Settled = 0,              // nothing is left to do now
    Progressed = 1,           // an answer was confirmed but the drain did not settle: run another pass
    SettledKeysDeferred = 2,  // as Settled, but a sender key lookup was put off
    HistoryAdvanced = 3,      // the history frontier moved but history is not complete
    Unreadable = 4,           // a page or answer reply could not be read: the drain stopped; retried later
    MoreListed = 5,           // the fetch pages ran out while the service listed more, nothing confirmed; retried later
};
static_assert(numberOf(AccountInboxDrainKind::Settled) == 0);
static_assert(numberOf(AccountInboxDrainKind::Progressed) == 1);
static_assert(numberOf(AccountInboxDrainKind::SettledKeysDeferred) == 2);
static_assert(numberOf(AccountInboxDrainKind::HistoryAdvanced) == 3);
static_assert(numberOf(AccountInboxDrainKind::Unreadable) == 4);
static_assert(numberOf(AccountInboxDrainKind::MoreListed) == 5);

// ---- Network work of the application session (session/) ----

// What an item on the network work's queues asks for (NetworkWorkItem::kind).
enum class NetworkWorkItemKind : std::int32_t {
    SyncRequested = 0,      // "account.message.new" arrived, or a sync advanced the history
    DeliveryRequested = 1,  // the session asks for an account sync now
    RetryTimerFired = 2,    // the sync retry timer of a connection fired
    ConnectionClosed = 3,   // the WebSocket of an attempt reported Closed
    PathChanged = 4,        // the network path changed
    PresenceChanged = 5,    // the person came or left
};
static_assert(numberOf(NetworkWorkItemKind::SyncRequested) == 0);
static_assert(numberOf(NetworkWorkItemKind::DeliveryRequested) == 1);
static_assert(numberOf(NetworkWorkItemKind::RetryTimerFired) == 2);
static_assert(numberOf(NetworkWorkItemKind::ConnectionClosed) == 3);
static_assert(numberOf(NetworkWorkItemKind::PathChanged) == 4);
static_assert(numberOf(NetworkWorkItemKind::PresenceChanged) == 5);

// Why the network work waits before its next try (NetworkState::reason of WaitingToRetry).
enum class RetryWaitReason : std::int32_t {
    Enrolling = 0,     // between enrolment tries
    Reconnecting = 1,  // between connection attempts
};
static_assert(numberOf(RetryWaitReason::Enrolling) == 0);
static_assert(numberOf(RetryWaitReason::Reconnecting) == 1);

// ---- end network work ----

// ---- Session logout (session/) ----

// What ApplicationSession::logOut answered.
enum class LogoutOutcome : std::int32_t {
    Completed = 0,     // logged out: the ordered logout was carried out, or the unbound logout accepted
    Unreachable = 1,   // the ordered logout got no answer; the runtime is closed, the journal entry waits
    Failed = 2,        // refused or not carried out
    NeedsBinding = 3,  // no bound device and the registration is not unconfirmed: the work restarted
};
static_assert(numberOf(LogoutOutcome::Completed) == 0);
static_assert(numberOf(LogoutOutcome::Unreachable) == 1);
static_assert(numberOf(LogoutOutcome::Failed) == 2);
static_assert(numberOf(LogoutOutcome::NeedsBinding) == 3);

// The session logout's answer to the sign-in erasure while the authentication is not drained (a
// request could still write the record); the journal counts it as a failed effect and stops.
enum class SignInEraseRefusal : std::uint32_t {
    NotDrained = 4,
};
static_assert(numberOf(SignInEraseRefusal::NotDrained) == 4);

// ---- end session logout ----

// ---- Chat notification settings (account/) ----

// Why a notification settings call gave no setting (NotificationResult::failure); the abuse
// reports give the same numbers the same meaning.
enum class NotificationFailure : std::int32_t {
    Invalid = 0,             // refused as malformed, locally or by the service
    AccessDenied = 1,        // the account may not see this chat's settings
    Conflict = 2,            // a change met a newer revision or a reused mutation id
    Unauthorized = 3,        // no signed-in session, an unusable token, or HTTP 401
    SessionUnavailable = 4,  // the authentication is closing, or the device is not bound
    RateLimited = 5,         // HTTP 429
    NoAnswer = 6,            // no HTTP answer, or an answer meaning "try later"
    Failed = 7,              // any other answer, or an answer that failed validation
    Busy = 8,                // another exchange of the same client is running
};
static_assert(numberOf(NotificationFailure::Invalid) == 0);
static_assert(numberOf(NotificationFailure::AccessDenied) == 1);
static_assert(numberOf(NotificationFailure::Conflict) == 2);
static_assert(numberOf(NotificationFailure::Unauthorized) == 3);
static_assert(numberOf(NotificationFailure::SessionUnavailable) == 4);
static_assert(numberOf(NotificationFailure::RateLimited) == 5);
static_assert(numberOf(NotificationFailure::NoAnswer) == 6);
static_assert(numberOf(NotificationFailure::Failed) == 7);
static_assert(numberOf(NotificationFailure::Busy) == 8);

// ---- end chat notification settings ----

// ---- abuse reports ----
// Why an abuse report was not filed (submitReport). Values 0 and 3 to 8 mean what they mean for
// NotificationFailure.
enum class ReportFailure : std::int32_t {
    Invalid = 0,              // refused as malformed, locally or by the service
    NotAllowed = 1,           // the person cannot be reported, or does not exist
    EvidenceRejected = 2,     // a named message cannot be disclosed, or the service refused the evidence
    Unauthorized = 3,         // no signed-in session, an unusable token, or HTTP 401
    SessionUnavailable = 4,   // closing, the device not bound, or messages named without a local runtime
    RateLimited = 5,          // HTTP 429
    NoAnswer = 6,             // no HTTP answer, or an answer meaning "try later"
    Failed = 7,               // any other answer, one that failed validation, or a runtime refusal
    Busy = 8,                 // another report of the same client is running
    EvidenceUnavailable = 9,  // the runtime went away or was replaced while the evidence was gathered
};
static_assert(numberOf(ReportFailure::Invalid) == 0);
static_assert(numberOf(ReportFailure::NotAllowed) == 1);
static_assert(numberOf(ReportFailure::EvidenceRejected) == 2);
static_assert(numberOf(ReportFailure::Unauthorized) == 3);
static_assert(numberOf(ReportFailure::SessionUnavailable) == 4);
static_assert(numberOf(ReportFailure::RateLimited) == 5);
static_assert(numberOf(ReportFailure::NoAnswer) == 6);
static_assert(numberOf(ReportFailure::Failed) == 7);
static_assert(numberOf(ReportFailure::Busy) == 8);
static_assert(numberOf(ReportFailure::EvidenceUnavailable) == 9);
// ---- end abuse reports ----

}  // namespace vesk::kit
