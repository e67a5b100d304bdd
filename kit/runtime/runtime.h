// Runtime: the client layer's only road into the local runtime. It owns one open handle of the
// runtime's C interface together with everything that handle calls back into: the profile's
// PlatformBinding (host callbacks, secrets, runtime events) and the profile's attachment storage.
// Every runtime operation is one synchronous method that answers a RuntimeResult or an optional
// RuntimeFailure; no exception and no C struct leaves the facade, and it logs nothing.
//
// Calling order of every wrapper (runtime_call_frame.h): no handle (NoRuntime); argument checks
// (InvalidInput); the generation check (StaleGeneration; each wrapper says whether its argument
// checks come before or after it); one versioned C call through the entry table; the return code
// (InterfaceError); the result's checks (MalformedAnswer); the status mapping.
//
// Lifecycle: openRuntime gives an open facade without a generation: every generation-checked call
// answers StaleGeneration until openGeneration succeeds. Only openGeneration and destruction change
// the generation. Destruction, in order: clear the hub's generation, stop the generation (when one
// was obtained; the answer is ignored), close the handle (which waits until no call of it is
// active), free the attachment storage, free the binding. The handle always closes before the
// storage and the binding go, because the runtime holds callbacks into both.
//
// Threads: used on the session thread only; holds no lock. Runtime events raised inside a call
// reach runtimeEvent only through the hub's queued invocation, never inside that call.
#pragma once

#include "kit/auth/device_enrollment_record.h"
#include "kit/auth/logout_transcript.h"
#include "kit/runtime/account_envelope.h"
#include "kit/runtime/account_inbox.h"
#include "kit/runtime/account_outbound.h"
#include "kit/runtime/account_trust.h"
#include "kit/runtime/attachment_transfer_steps.h"
#include "kit/runtime/attachment_files.h"
#include "kit/runtime/chat_summaries.h"
#include "kit/runtime/conversation_reads.h"
#include "kit/runtime/live_events.h"
#include "kit/runtime/local_item.h"
#include "kit/runtime/message_mutations.h"
#include "kit/runtime/peer_key_notice.h"
#include "kit/runtime/relation_decision.h"
#include "kit/runtime/report_disclosure.h"
#include "kit/runtime/platform_binding.h"
#include "kit/runtime/registration_key_answer.h"
#include "kit/runtime/runtime_entries.h"
#include "kit/runtime/runtime_event_hub.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::windows_platform {
class AttachmentStorage;
class LogoutLayout;
}  // namespace vesk::windows_platform

namespace vesk::kit {

// What Runtime::bindProfile found of the profile's device identity.
enum class DeviceIdentityState : std::int32_t {
    Created = 0,  // this call created it
    Existed = 1,  // it existed already
};

// The generation a caller was given by Runtime::openGeneration; 0 is never valid.
struct RuntimeGeneration {
    std::uint64_t value = 0;

    bool operator==(const RuntimeGeneration&) const = default;
};

class Runtime;

// Exactly one of the first two is present.
struct OpenRuntimeResult {
    std::unique_ptr<Runtime> runtime;
    std::optional<RuntimeFailure> failure;
    // The runtime's reason for an open it refused, when it gave one (for the log only).
    QString refusalReason;
};

// Opens the runtime of `profile` (the signed-in user's id, a valid profile name) over the data
// folder's logout layout (not owned; it outlives the facade) with the profile's secrets under
// `secretsRoot` (the data folder's "runtime-secrets-v1"), installs the profile's attachment storage
// and answers the facade without a generation. ownerLockWaitMs is 0..kMaxOwnerLockWaitMs. A failure
// leaves nothing open: the binding, the storage and an opened handle are released. `entries` is
// the table of C entries; its defaults are the real ones.
OpenRuntimeResult openRuntime(windows_platform::LogoutLayout* layout, const QByteArray& secretsRoot,
                              const QByteArray& profile, std::uint32_t ownerLockWaitMs,
                              const RuntimeEntries& entries = RuntimeEntries{});

class Runtime : public QObject {
    Q_OBJECT

public:
    ~Runtime() override;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Asks the runtime for a new (or the open) generation and makes it the facade's and the hub's.
    // A previous generation is replaced, not stopped.
    std::optional<RuntimeFailure> openGeneration(std::uint64_t& generation);

    // The local user's id as UTF-8: the binding's profile name.
    const QByteArray& localUserId() const noexcept;

    // SQLite's own text for the runtime database's latest storage failure not taken yet ("disk I/O
    // error", "database or disk is full"), for the log and the session state's failure text only;
    // taking it forgets it. Empty when there is none, no runtime, or the entry failed. Never a
    // statement, a value or a path.
    QString takeStorageFailure();

    // Makes sure the profile has a device identity, created by this call or existing already. clientLabel is valid UTF-16 of 1..kMaxClientLabelBytes UTF-8 bytes
    // without NUL; the generation is checked first.
    std::optional<RuntimeFailure> bindProfile(const QString& clientLabel, RuntimeGeneration generation,
                                              DeviceIdentityState& identityState);

    // ---- Account security (account_envelope.cpp, account_inbox.cpp, account_trust.cpp,
    // report_disclosure.cpp, account_outbound.cpp). Arguments are checked first; a generation that
    // is not current then answers the account status 9 (disclosure: outcome 2) as a value, without
    // calling the runtime. ----

    // Adopts a valid envelope (isValidAccountEnvelope with localUserId) into the account inbox;
    // bounded admits while fewer than 500 entries are unsettled, otherwise 1000.
    RuntimeResult<AccountAdoptOutcome> adoptAccountEnvelope(const AccountEnvelope& envelope, bool bounded,
                                                            RuntimeGeneration generation);
    // One inbox operation (AccountInboxOperation 1..4; another number is InterfaceError 8 without a
    // call); number is a seq of 0 or more.
    RuntimeResult<AccountInboxAnswer> runAccountInbox(std::uint32_t operation, const QString& firstText,
                                                      const QString& secondText, std::int64_t number, std::uint8_t mode,
                                                      RuntimeGeneration generation);
    RuntimeResult<AccountInboxAnswer> pendingAccountInbox(RuntimeGeneration generation, std::int64_t afterSeq,
                                                          std::uint8_t mode);
    RuntimeResult<AccountInboxAnswer> confirmAccountAck(const AccountInboxEntry& entry, RuntimeGeneration generation);
    RuntimeResult<AccountInboxAnswer> confirmAccountReject(const AccountInboxEntry& entry,
                                                           RuntimeGeneration generation);
    // One pass over both inbox queues in seq order: after >= 0, upTo >= after, limit 1..32.
    RuntimeResult<AccountCopiesPass> processDeferredAccountCopies(std::int64_t after, int limit, std::int64_t upTo,
                                                                  RuntimeGeneration generation);
    // Moves the history frontier to a target above 0, or reads it (no target).
    RuntimeResult<AccountHistoryAnswer> advanceAccountHistory(std::optional<std::int64_t> target,
                                                              RuntimeGeneration generation);
    RuntimeResult<AccountTrustAnswer> readAccountTrust(const QString& userId, const QString& number,
                                                       RuntimeGeneration generation);
    RuntimeResult<AccountTrustAnswer> commandAccountTrust(const QString& userId, const QString& number,
                                                          const QString& keyMaterial, std::int64_t keyGeneration,
                                                          std::int64_t expectedRevision, std::uint8_t command,
                                                          RuntimeGeneration generation);
    RuntimeResult<ReportDisclosure> discloseReportEvidence(const QString& messageId, RuntimeGeneration generation);
    RuntimeResult<AccountOutboundAnswer> runAccountOutbound(const AccountOutboundRequest& request,
                                                            RuntimeGeneration generation);
    // The row `outboxId` (a lower-case UUID) names as it stands, whatever its state; reads only.
    RuntimeResult<AccountOutboundRecordRead> readAccountOutbound(const QString& outboxId,
                                                                 RuntimeGeneration generation);
    // Whether any outbox row still needs work (at most 1024 rows are looked at).
    bool pendingAccountOutbound(RuntimeGeneration generation);

    // ---- Live and critical events (live_events.cpp). The status wrappers answer the runtime's
    // status; a generation that is not current answers each entry's stale status without a call. ----

    RuntimeResult<std::uint32_t> admitLiveEvent(const QString& eventType, const QByteArray& payload,
                                                const QString& userId, const QString& deviceId,
                                                const QString& resumeCursor, RuntimeGeneration generation);
    RuntimeResult<std::uint32_t> admitSendDecision(const SendDecision& decision, const QString& chatId,
                                                   const QString& userId, const QString& deviceId,
                                                   const QString& resumeCursor, const QByteArray& payload,
                                                   RuntimeGeneration generation);
    RuntimeResult<std::uint32_t> writeDirectRelationDecision(const SendDecision& decision, const QString& chatId,
                                                             const QString& userId, const QString& deviceId,
                                                             RuntimeGeneration generation);
    // The decisions of 1..kDecisionWritesPerCall chats for one recipient, written at once: each
    // value is the status writeDirectRelationDecision would answer for its chat, in order. A
    // generation that is not current answers the stale status for each without a call.
    RuntimeResult<std::vector<std::uint32_t>> writeDirectRelationDecisions(const std::vector<SendDecisionWrite>& writes,
                                                                           const QString& userId,
                                                                           const QString& deviceId,
                                                                           RuntimeGeneration generation);
    RuntimeResult<std::uint32_t> admitLiveMutation(const LiveMessageMutation& mutation, RuntimeGeneration generation);
    RuntimeResult<std::uint32_t> advanceResumeCursor(std::int32_t mode, const QString& userId, const QString& deviceId,
                                                     const QString& resumeCursor, RuntimeGeneration generation);
    RuntimeResult<std::uint32_t> releaseCriticalApplicationEvent(const CriticalApplicationEvent& event,
                                                                 const QString& userId, const QString& deviceId,
                                                                 RuntimeGeneration generation);
    RuntimeResult<std::uint32_t> quarantineReplayRecord(const QByteArray& payload, const QString& eventType,
                                                        std::int32_t reason, const QString& userId,
                                                        const QString& deviceId, const QString& resumeCursor,
                                                        RuntimeGeneration generation);
    // The oldest event the runtime keeps for the user and device, or none.
    RuntimeResult<std::optional<CriticalApplicationEvent>> loadCriticalApplicationEvents(const QString& userId,
                                                                                         const QString& deviceId,
                                                                                         RuntimeGeneration generation);
    // The resume cursor the session should resume from.
    RuntimeResult<InboundRecovery> recoverInbound(const QString& userId, const QString& deviceId,
                                                  RuntimeGeneration generation);

    // Device identity, registration key and enrolment (device_identity_call.cpp,
    // registration_key_calls.cpp, device_enrollment_calls.cpp).

    // Records this device in the logout journal and answers the logout transcript. userId must be
    // the profile's and the facade must hold a generation (else InvalidInput, nothing changes).
    // Past those checks the generation is retired for good, whether the read succeeds or not:
    // the facade's generation becomes 0 (every later call is StaleGeneration), the hub emits no
    // more events, and the runtime refuses a new generation. Any non-zero return or status other
    // than recorded is Refused with the status word.
    RuntimeResult<LogoutTranscript> deviceIdentity(const QString& userId);

    // Reveals the new account's registration key (mode Reveal) or tells the runtime the person saved
    // it (Acknowledge). A revealed key is exactly 19 characters; the result's key area is wiped in
    // every case.
    RuntimeResult<RegistrationKeyAnswer> registrationKey(RegistrationKeyMode mode, RuntimeGeneration generation);
    RuntimeResult<RegistrationKeyAnswer> revealRegistrationKey(RuntimeGeneration generation);
    RuntimeResult<RegistrationKeyAnswer> acknowledgeRegistrationKey(RuntimeGeneration generation);

    // Loads the profile's enrolment record, beginning it when there is none. A non-zero return, a
    // malformed result or a record of another generation are MalformedAnswer.
    RuntimeResult<DeviceEnrollmentRecord> loadDeviceEnrollment(RuntimeGeneration generation);

    // Prepares the new account's key ceremony for its enrolment (registration bootstrap, escrow
    // under the runtime-owned registration key). userId must be the profile's, userNumber a
    // canonical decimal; checked after the generation. A refusal is UnexpectedStatus with the
    // outcome word as code and the status as detail.
    std::optional<RuntimeFailure> prepareAccountEnrollment(const QString& userId, const QString& userNumber,
                                                           RuntimeGeneration generation);

    // Hands the service's verdict on a pending record to the runtime and answers its stage. A
    // record that is not pending with an operation, device id and body is InvalidInput; one of
    // another generation than the facade's answers StaleGeneration without a call.
    RuntimeResult<EnrollmentCompletionStage> completeDeviceEnrollment(const DeviceEnrollmentRecord& record,
                                                                      EnrollmentAnswerClass answerClass,
                                                                      DeviceEnrollmentErrorCode code,
                                                                      const QString& deviceId);

    // ---- Read points and unread counts (conversation_reads.cpp). Free-text ids are 1..1024 bytes
    // without NUL, read times 1..64 bytes; the UUID-taking calls check the generation first. ----

    // Records a read point the server reported (stored reported).
    std::optional<RuntimeFailure> recordConversationRead(const QString& conversationId, const QString& messageId,
                                                         const QString& readAt, RuntimeGeneration generation);
    // The read points the server reported for 1..kReadPointsPerCall conversations, recorded at
    // once: each value is true when recordConversationRead would succeed for its point (a point
    // that breaks its checks is false and not sent). Checks of the count and the handle first.
    RuntimeResult<std::vector<bool>> recordConversationReads(const std::vector<ConversationReadPoint>& points,
                                                             RuntimeGeneration generation);
    // Marks reported the stored point equal to `point`; a point that moved on stays unreported.
    std::optional<RuntimeFailure> markConversationReadReported(const ConversationReadPoint& point,
                                                               RuntimeGeneration generation);
    // Moves the point to the named settled message (unreported); false when the conversation holds
    // no settled message with that id.
    RuntimeResult<bool> recordMessageRead(const QString& conversationId, const QString& messageId,
                                          RuntimeGeneration generation);
    // The oldest unreported point, or none.
    RuntimeResult<std::optional<ConversationReadPoint>> pendingConversationReads(RuntimeGeneration generation);
    // The unread count; none when the conversation has no settled message at all.
    RuntimeResult<std::optional<std::int64_t>> conversationHasUnread(const QString& conversationId,
                                                                    RuntimeGeneration generation);

    // ---- Removal records (conversation_removal.cpp); checks before the generation. ----

    RuntimeResult<bool> isConversationRemoved(const QString& conversationId, RuntimeGeneration generation);
    std::optional<RuntimeFailure> presumeConversationRemoval(const QString& conversationId,
                                                             RuntimeGeneration generation);
    // messageId may be empty.
    std::optional<RuntimeFailure> recordConversationRemoval(const QString& conversationId, const QString& removedUpTo,
                                                            const QString& messageId, RuntimeGeneration generation);
    // laterThan may be empty: then only a presumed record goes.
    std::optional<RuntimeFailure> retireConversationRemoval(const QString& conversationId, const QString& laterThan,
                                                            RuntimeGeneration generation);

    // ---- Hides, the outbound mutation queue, the send decision and key notices
    // (message_mutations.cpp, relation_decision.cpp, peer_key_notice.cpp). ----

    // Hides a message (three lower-case UUIDs, hiddenAt 1..64 bytes); the value is a HideOutcome.
    RuntimeResult<std::uint32_t> hideMessage(const QString& conversationId, const QString& messageId,
                                             const QString& mutationId, const QString& hiddenAt,
                                             RuntimeGeneration generation);
    // The next prepared outbound mutation after `cursor` (empty or a mutation id), or none.
    RuntimeResult<std::optional<OutboundMessageMutation>> listOutboundMessageMutations(const QString& cursor,
                                                                                       RuntimeGeneration generation);
    // Settles a mutation with a MutationResult and its error code (empty exactly when accepted);
    // the value is a MutationCompletion.
    RuntimeResult<std::uint32_t> completeOutboundMessageMutation(const OutboundMessageMutation& mutation,
                                                                 std::uint32_t mutationResult,
                                                                 const QString& errorCode,
                                                                 RuntimeGeneration generation);
    // A stale generation is the outcome Stale, without a call.
    RuntimeResult<DirectRelationDecisionRead> readDirectRelationDecision(const QString& conversationId,
                                                                         RuntimeGeneration generation);
    // The peer's outstanding key notice, or none.
    RuntimeResult<std::optional<PeerKeyNotice>> readPeerTrust(const QString& userNumber, RuntimeGeneration generation);
    // Dismisses the notice; true when the runtime's status is 1.
    RuntimeResult<bool> commandPeerTrust(const QString& userNumber, const PeerKeyNotice& notice,
                                         RuntimeGeneration generation);

    // ---- The local history page, its message lookup (history_page.cpp) and the chat list's
    // summaries (chat_summaries.cpp). ----

    // One page (at most 50 items) of the conversation (a lower-case UUID) before the item named by
    // `cursor` (an item id of at most 1024 bytes), or the newest page for an empty cursor. Checks
    // before the generation. A page that breaks any rule is MalformedAnswer as a whole.
    RuntimeResult<LocalItemPage> readHistoryPage(const QString& conversationId, const QString& cursor,
                                                 RuntimeGeneration generation);
    // The conversation, direction and sender of the item the history shows for a message id (a
    // lower-case UUID), whatever its age; none when no shown item has it. Checks before the
    // generation; an answer without a conversation or with a direction of neither kind is
    // MalformedAnswer.
    RuntimeResult<std::optional<LocalMessageOrigin>> lookUpMessage(const QString& messageId,
                                                                   RuntimeGeneration generation);
    // The state of each chat (1..kChatSummariesPerCall lower-case UUIDs; repeats are read again)
    // from one read of the runtime, in order (chat_summaries.cpp). Checks before the generation. A
    // chat whose newest item breaks a rule of the history's mapping has only that part unread; an
    // answer that breaks the entry's own rules is MalformedAnswer as a whole.
    RuntimeResult<std::vector<LocalChatState>> readChatSummaries(const QList<QString>& chatIds,
                                                                 RuntimeGeneration generation);

    // ---- Attachment transfer steps (attachment_transfer_steps.cpp). The generation is checked
    // first; a non-zero return is InterfaceError, an unexpected status UnexpectedStatus, an answer
    // that breaks its rules MalformedAnswer. ----

    // Admits an outgoing attachment: from the file at sourcePath (sourceSize bytes), from the media
    // source identity, or (with cached material, read by readMediaCache under sourceIdentity; then
    // sourcePath is empty and sourceSize 0) from the service's copy, asking the service first.
    RuntimeResult<AttachmentAdmission> admitAccountAttachment(const OutboundAttachmentRoute& route,
                                                              const QString& sourcePath, std::uint64_t sourceSize,
                                                              const QString& sourceIdentity,
                                                              const std::optional<AttachmentReuseRequest>& material,
                                                              RuntimeGeneration generation);
    // Hands uploaded attachments on as account messages: looks at up to 16 routes after `cursor`
    // (empty: from the start), which follows the routes examined.
    RuntimeResult<AccountAttachmentPass> accountAttachment(QString& cursor, RuntimeGeneration generation);
    RuntimeResult<DownloadStep> nextDownloadChunk(RuntimeGeneration generation);
    RuntimeResult<AttachmentStep> recordAttachmentDownload(const AttachmentDownloadChunk& chunk,
                                                           const ChunkDownloadResult& result,
                                                           RuntimeGeneration generation);
    RuntimeResult<UploadStep> nextUploadChunk(RuntimeGeneration generation);
    RuntimeResult<AttachmentStep> recordChunkUpload(const AttachmentUploadChunk& chunk, const ChunkUploadResult& result,
                                                    RuntimeGeneration generation);
    RuntimeResult<std::optional<AttachmentReuseDecision>> nextReuseDecision(RuntimeGeneration generation);
    // Sends "reuse" for ReuseAvailable and "upload" for every other outcome; answers Proceed,
    // Idle (nothing pending) or Stale.
    RuntimeResult<AttachmentStep> applyReuseDecision(const AttachmentReuseDecision& decision, ReuseInitOutcome outcome,
                                                     RuntimeGeneration generation);
    RuntimeResult<AttachmentStep> recoverAttachmentPrepare(RuntimeGeneration generation);
    RuntimeResult<AttachmentStep> assembleAttachment(RuntimeGeneration generation);
    // Cleans the stored files of one finished transfer: Proceed (cleaned), Idle (nothing to
    // clean), RetryLater (the files or the confirmation failed) or Stale.
    RuntimeResult<AttachmentStep> cleanupAttachments(RuntimeGeneration generation);

    // ---- Attachment files and the media cache (attachment_files.cpp, media_cache_calls.cpp). ----

    // The stored copy of a media item (a transfer id), or none.
    RuntimeResult<std::optional<StoredBlob>> mediaVariant(const QString& mediaId, RuntimeGeneration generation);
    // The blob's plaintext; empty when the size is outside 1..2147483647 or the file is missing or
    // damaged (then a new download is asked for, and downloadRequested tells whether it was).
    RuntimeResult<QByteArray> readAttachmentFile(const QString& messageReference, const StoredBlob& blob,
                                                 bool* downloadRequested, RuntimeGeneration generation);
    // Writes the blob's plaintext to `destination` atomically; false, writing nothing, for a refused
    // destination or a file that does not stream whole (then a download is asked for as above).
    RuntimeResult<bool> saveAttachmentFile(const QString& messageReference, const StoredBlob& blob,
                                           const QString& destination, RuntimeGeneration generation);
    RuntimeResult<bool> requestMessageDownload(const QString& messageReference, const StoredBlob& blob,
                                               RuntimeGeneration generation);
    RuntimeResult<bool> requestAttachmentDownload(const QString& transferId, RuntimeGeneration generation);
    // The runtime's cancel status 1..7.
    RuntimeResult<std::uint32_t> cancelAttachmentTransfer(const QString& transferId, RuntimeGeneration generation);
    // The bytes the media cache and downloaded attachments take.
    RuntimeResult<std::int64_t> mediaCacheCommand(RuntimeGeneration generation);
    // Clears the cache, cleans up finished transfers (at most 512) and removes the cache files no
    // longer referenced; answers the bytes in use before.
    RuntimeResult<std::int64_t> clearMediaCache(RuntimeGeneration generation);
    // Removes the media cache files that no cache entry names any more (as a revoke leaves its
    // photo's); false without an attachment storage.
    RuntimeResult<bool> removeUnlistedMediaCacheFiles(RuntimeGeneration generation);
    RuntimeResult<std::optional<AttachmentReuseRequest>> readMediaCache(const QString& sourceIdentity,
                                                                        RuntimeGeneration generation);
    // Stores 1..245760 bytes of a generated photo in the cache and publishes it under the identity.
    RuntimeResult<bool> publishPhoto(const QString& sourceIdentity, const QByteArray& photo, const QByteArray& metadata,
                                     RuntimeGeneration generation);
    // Publishes the local file `cacheKey` (a path) under the identity.
    RuntimeResult<bool> publishMediaCache(const QString& sourceIdentity, const QString& cacheKey,
                                          const QByteArray& metadata, RuntimeGeneration generation);

signals:
    void runtimeEvent(const vesk::kit::RuntimeEvent& event);

private:
    friend OpenRuntimeResult openRuntime(windows_platform::LogoutLayout* layout, const QByteArray& secretsRoot,
                                         const QByteArray& profile, std::uint32_t ownerLockWaitMs,
                                         const RuntimeEntries& entries);

    Runtime(std::unique_ptr<PlatformBinding> binding, const RuntimeEntries& entries);

    // No handle: NoRuntime; the facade has no generation or another one: StaleGeneration.
    std::optional<RuntimeFailure> checkGeneration(RuntimeGeneration generation) const noexcept;

    // The one C call of readHistoryPage over the caller's buffers (empty: null and 0); answers the
    // entry's return code.
    std::uint32_t localItemHistoryPage(const QString& conversationId, const QString& cursor,
                                       RuntimeGeneration generation, std::vector<VeskRuntimeHistoryItemV1>& rows,
                                       std::vector<char>& text, std::uint64_t& textNeeded,
                                       VeskRuntimeReadHistoryPageResultV1& result);

    std::unique_ptr<PlatformBinding> binding_;
    std::unique_ptr<windows_platform::AttachmentStorage> attachmentStorage_;
    VeskRuntimeHandle* handle_ = nullptr;
    std::uint64_t generation_ = 0;
    RuntimeEntries entries_;
};

}  // namespace vesk::kit
