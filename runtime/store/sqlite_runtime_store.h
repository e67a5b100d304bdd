// The runtime's only storage object: one SQLite connection to the profile's runtime database,
// guarded by one re-entrant lock, presented to the services as its storage ports. Each port base
// is a view of the same object: storageIdentity() answers the same address through every view,
// and destroying the store through any view destroys all of it.
//
// Transactions (store_state.h tells the locks, store_transaction_forms.h the other forms):
// - explicit: beginTransaction(label) on one thread, then the crypto session named by the label
//   and exactly one state step are written, then commitTransaction(); a transaction that cannot
//   be committed is ended with rollbackTransaction(). The owner holds the store lock throughout,
//   so other threads wait for the store meanwhile.
// - account: accountTransaction() takes the account transaction mutex, then the store lock, and
//   runs one account-security transaction on the connection.
#pragma once

#include "ports/account_security_store_port.h"
#include "ports/attachment_maintenance_records.h"
#include "ports/attachment_descriptor_delivery_store_port.h"
#include "ports/attachment_transfer_store_port.h"
#include "ports/crypto_storage_port.h"
#include "ports/device_enrollment_store_port.h"
#include "ports/inbound_attachment_artifact_store_port.h"
#include "ports/inbound_delivery_store_port.h"
#include "ports/inbound_envelope_store_port.h"
#include "ports/local_one_time_prekey_store_port.h"
#include "ports/media_cache_store_port.h"
#include "ports/media_reuse_store_port.h"
#include "ports/message_mutation_store_port.h"
#include "ports/outbound_message_mutation_store_port.h"
#include "ports/outbox_completion_store_port.h"
#include "ports/outbox_entry_store_port.h"
#include "ports/outbox_prepared_store_port.h"
#include "ports/remote_identity_trust_store_port.h"
#include "ports/runtime_read_model_port.h"
#include "ports/send_message_draft_store_port.h"
#include "ports/session_identity_binding_store_port.h"

#include "store/local_chat_summaries.h"
#include "store/local_history_page.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vesk::runtime {

struct StoreState;

class SqliteRuntimeStore final : public CryptoStoragePort,
                                 public AttachmentTransferStorePort,
                                 public MediaCacheStorePort,
                                 public MediaReuseStorePort,
                                 public AttachmentDescriptorDeliveryStorePort,
                                 public InboundAttachmentArtifactStorePort,
                                 public OutboxPreparedStorePort,
                                 public InboundDeliveryStorePort,
                                 public RuntimeReadModelPort,
                                 public OutboxCompletionStorePort,
                                 public OutboxEntryStorePort,
                                 public SendMessageDraftStorePort,
                                 public InboundEnvelopeStorePort,
                                 public AuthenticatedMessageMutationStorePort,
                                 public OutboundMessageMutationStorePort,
                                 public DeviceEnrollmentStorePort,
                                 public RemoteIdentityTrustStorePort,
                                 public SessionIdentityBindingStorePort,
                                 public LocalOneTimePrekeyStorePort,
                                 public AccountSecurityStorePort {
public:
    // Opens (creating it owner-only when missing) and migrates the runtime database at `path`,
    // then switches it to write-ahead logging, with secure delete on and the log hook of
    // sqlite_wal_truncation.h (truncated after a commit that erased a revoked message). On failure answers no store and, when `error` is
    // given, writes the reason: "empty_sqlite_path", the migration's reason, or SQLite's message
    // (sqlite::connectionFailureText, so a full disk reads as one; "sqlite_open_failed" when
    // SQLite could not even allocate a connection). A refused file is closed without a
    // checkpoint: its main file and write-ahead log stay byte for byte as found.
    static std::unique_ptr<SqliteRuntimeStore> open(std::string_view path, std::string* error = nullptr);

    // Rolls back an explicit transaction the destroying thread still owns, then closes.
    ~SqliteRuntimeStore() override;
    SqliteRuntimeStore(const SqliteRuntimeStore&) = delete;
    SqliteRuntimeStore& operator=(const SqliteRuntimeStore&) = delete;

    // Explicit transaction; one body behind every port that carries these operations.
    const void* storageIdentity() const override;
    bool beginTransaction(std::string_view label) override;
    bool commitTransaction() override;
    void rollbackTransaction() override;

    AccountSecurityStatus accountTransaction(
        std::string_view profile, const std::function<bool(AccountSecurityTransaction&)>& work) override;

    bool completeOutboxEntryById(std::string_view outboxId) override;

    // The extended SQLite code of the connection's latest storage failure not taken yet, and none
    // from then on (sqlite::takeStorageFailure); SQLITE_OK for none. Takes no store lock.
    int takeStorageFailure() noexcept;

    // Crypto sessions (crypto_session_store.cpp).
    RecordLoadStatus loadCryptoSession(std::string_view sessionKey, std::vector<std::uint8_t>& record) override;
    CryptoSessionSave saveCryptoSession(std::string_view sessionKey, std::span<const std::uint8_t> record) override;

    // One-time prekey consumptions (one_time_prekey_store.cpp).
    OneTimePrekeyConsumptionResult loadOneTimePrekeyConsumption(std::string_view envelopeId) override;
    OneTimePrekeyConsumptionResult nextOneTimePrekeyConsumption() override;
    bool setOneTimePrekeySuccessor(std::string_view envelopeId, std::uint32_t prekeyId,
                                   std::uint32_t successorPrekeyId) override;
    bool completeOneTimePrekeyConsumption(std::string_view envelopeId, std::uint32_t prekeyId,
                                          std::uint32_t successorPrekeyId) override;

    // Attachment transfers (attachment_transfer_store.cpp).
    AttachmentTransferStoreResult retryAttachmentTransfer(const AttachmentTransferTarget& target) override;
    AttachmentUploadAttemptResult recordAttachmentUploadProgress(const AttachmentUploadProgress& progress) override;
    AttachmentTransferLoadResult nextRecoverableAttachmentTransfer(const std::optional<std::string>& cursor) override;

    // Inbound envelope admission and the recovery scan (inbound_envelope_admission_store.cpp).
    InboundAdmission admitInboundEnvelope(const InboundEnvelopeRecord& envelope) override;
    // The recipient's oldest envelope that is still received and carries a resume cursor (past
    // afterEnvelopeId when that names one), for decryption after a restart: found, none, or failed ("invalid_pending_inbound_scope",
    // "pending_inbound_recovery_transaction_open", "sqlite_pending_inbound_recovery_read_failed",
    // the load's reason or "pending_inbound_recovery_record_missing"). Refused inside an explicit
    // transaction.
    InboundEnvelopeLoadResult nextPendingInboundRecovery(std::string_view recipientUserId,
                                                         std::string_view recipientDeviceId,
                                                         std::string_view afterEnvelopeId = {});

    // Outcome steps of the inbound explicit transaction (inbound_outcome_store.cpp).
    InboundOutcomeStatus commitInboundProjectionView(std::string_view envelopeId, const DirectMessageIds& ids,
                                                     const MessageContentView& content) override;
    InboundOutcomeStatus commitInboundProjection(std::string_view envelopeId, const DirectMessageIds& ids,
                                                 const MessageContent& content) override;
    InboundOutcomeStatus recordUnsupportedMessageContent(std::string_view envelopeId,
                                                         std::span<const std::uint8_t> plaintext,
                                                         std::string_view errorCode) override;
    InboundOutcomeStatus recordInboundAttachmentDescriptor(std::string_view envelopeId, const DirectMessageIds& ids,
                                                           const AttachmentTransfer& transfer,
                                                           std::span<const std::uint8_t> metadata) override;
    bool recordOneTimePrekeyConsumption(std::string_view envelopeId, std::uint32_t prekeyId) override;
    bool messageProjectionExists(std::string_view messageId) override;

    // Delivery states after the commit (inbound_delivery_state_store.cpp).
    InboundDeliveryTransition clearDeliveryAckPending(std::string_view envelopeId, std::uint64_t generation) override;
    InboundDeliveryTransition closeInboundEnvelope(std::string_view envelopeId, std::uint64_t generation,
                                                   std::string_view code) override;
    InboundDeliveryTransition failInboundEnvelopeTerminal(std::string_view envelopeId, std::uint64_t generation,
                                                          std::string_view code) override;

    // Attachment transfers and upload attempts (attachment_transfer_entries.cpp,
    // attachment_upload_attempt_store.cpp).
    AttachmentTransferStoreResult createAttachmentTransfer(const AttachmentTransfer& transfer) override;
    AttachmentTransferStoreResult publishReusedAttachmentTransfer(const AttachmentTransfer& transfer) override;
    AttachmentTransferStoreResult advanceAttachmentTransfer(const AttachmentTransferAdvanceCommand& command) override;
    AttachmentTransferStoreResult applyAttachmentChunk(const AttachmentTransferChunkCommand& command) override;
    AttachmentTransferStoreResult failAttachmentTransferRetryable(
        const AttachmentTransferFailureCommand& command) override;
    AttachmentTransferStoreResult failAttachmentTransferTerminal(
        const AttachmentTransferFailureCommand& command) override;
    AttachmentTransferStoreResult cancelAttachmentTransfer(const AttachmentTransferTarget& target) override;
    AttachmentTransferLoadResult loadAttachmentTransfer(std::string_view transferId) override;
    AttachmentUploadAttemptResult beginAttachmentUploadAttempt(const AttachmentUploadAttemptCommand& command) override;
    AttachmentUploadAttemptResult completeAttachmentUploadAttempt(
        const AttachmentUploadCompletion& completion) override;
    AttachmentUploadAttemptResult failAttachmentUploadAttempt(const AttachmentUploadFailure& failure) override;

    // Media cache and reuse material (media_cache_store.cpp).
    MediaCacheStoreResult lookupMediaSource(std::string_view sourceIdentity) override;
    MediaCacheStoreResult publishMediaCacheEntry(const MediaCacheEntry& entry) override;
    MediaCacheStoreResult invalidateMediaSourceAlias(std::string_view sourceIdentity,
                                                     std::string_view contentIdentity) override;
    MediaReuseStoreResult loadMediaReuseMaterial(std::string_view contentIdentity) override;
    MediaReuseStoreResult publishMediaReuseMaterial(const MediaReuseMaterial& material) override;
    // The cached copy of an upload's source, by transfer and generation; `variantKind` must be
    // kMediaVariantSource. A plain read: it does not test for an explicit transaction.
    MediaVariantResult findMediaVariant(std::string_view transferId, std::int64_t generation,
                                        std::int32_t variantKind);
    // Whether a cache entry still uses `storageKey`; nothing for an empty key or a failed read.
    std::optional<bool> mediaCacheEntryExists(std::string_view storageKey);

    // Device-road descriptor routes (attachment_descriptor_route_store.cpp).
    AttachmentDescriptorRouteBindStatus bindAttachmentDescriptorRoute(const AttachmentTransferTarget& target,
                                                                      const AttachmentDescriptorRoute& route) override;
    AttachmentDescriptorRouteLoadResult loadAttachmentDescriptorRoute(std::string_view transferId) override;

    // Downloaded files, clean-up queue, reuse answers and storage trim
    // (attachment_artifact_store.cpp, attachment_storage_trim.cpp).
    InboundAttachmentArtifactStatus recordInboundAttachmentArtifact(const AttachmentTransferTarget& target,
                                                                    const InboundAttachmentArtifact& artifact) override;
    AttachmentArtifactCleanupResult nextAttachmentArtifactCleanup();
    AttachmentCleanupCompletion completeAttachmentArtifactCleanup(const AttachmentArtifactCleanup& cleanup);
    // The oldest waiting reuse decision; `succeeded` false when it could not be read.
    std::optional<AttachmentReuseDecision> nextAttachmentReuseDecision(bool& succeeded);
    AttachmentReuseCompletion completeAttachmentReuse(const AttachmentTransferTarget& target, bool reused);
    // Bytes a trim would reclaim now (kMeasured), or kFailed.
    AttachmentStorageResult attachmentStorageUsage();
    // Evicts every downloaded copy and drops every cache entry nothing needs, in one transaction.
    AttachmentStorageResult trimAttachmentStorage();

    // Conversation reads and removals (conversation_reads_store.cpp).
    ConversationRemovalStatus presumeConversationRemoval(std::string_view conversationId,
                                                         std::uint64_t generation) override;
    ConversationRemovalStatus dropConversationRemoval(std::string_view conversationId,
                                                      std::string_view newerThan) override;
    ConversationRemovalResult loadConversationRemoval(std::string_view conversationId) override;
    ConversationReadStatus markConversationRead(std::string_view conversationId, std::string_view messageId,
                                                std::uint64_t generation) override;
    ConversationReadStatus unreportedConversationReads(std::uint64_t limit,
                                                       std::vector<ConversationReadPoint>& points) override;
    ConversationRemovalStatus confirmConversationRemoval(const ConversationRemovalPoint& point) override;
    ConversationReadStatus recordReportedConversationRead(std::string_view conversationId, std::string_view messageId,
                                                          std::string_view readUpToAt,
                                                          std::uint64_t generation) override;
    std::vector<ConversationReadStatus> recordReportedConversationReads(
        const std::vector<ConversationReadPoint>& points, std::uint64_t generation) override;
    ConversationReadResult loadConversationRead(std::string_view conversationId) override;
    ConversationReadStatus markConversationReadReported(const ConversationReadPoint& point) override;
    ConversationUnreadResult conversationUnreadCount(std::string_view conversationId) override;

    // Resume cursors, critical events, relation decisions (resume_cursor_store.cpp,
    // critical_event_store.cpp, direct_relation_decision_store.cpp) and the envelope load
    // (inbound_envelope_load.cpp).
    ResumeCursorResult loadResumeCursor(std::string_view recipientUserId, std::string_view recipientDeviceId,
                                        PendingEnvelopes pending = PendingEnvelopes::withhold) override;
    FullReplayReset resetForFullReplay(std::string_view recipientUserId, std::string_view recipientDeviceId,
                                       std::string_view expectedCursor) override;
    ReplayQuarantine quarantineReplayRecord(const QuarantinedReplayRecord& record) override;
    CriticalEventRecord recordCriticalApplicationEvent(const CriticalApplicationEvent& event) override;
    CriticalApplicationEventResult nextCriticalApplicationEvent(std::string_view recipientUserId,
                                                                std::string_view recipientDeviceId) override;
    ResumeCursorSave saveResumeCursor(std::string_view recipientUserId, std::string_view recipientDeviceId,
                                      std::string_view cursor, std::int64_t generation) override;
    ResumeCursorReset resetResumeCursor(std::string_view recipientUserId, std::string_view recipientDeviceId) override;
    RelationDecisionSave saveDirectRelationDecision(const DirectRelationDecision& decision) override;
    std::vector<RelationDecisionSave> saveDirectRelationDecisions(
        const std::vector<DirectRelationDecision>& decisions) override;
    DirectRelationDecisionResult loadDirectRelationDecision(std::string_view conversationId) override;
    CriticalEventRemoval deleteCriticalApplicationEvent(std::string_view recipientUserId,
                                                        std::string_view recipientDeviceId,
                                                        std::string_view resumeCursor,
                                                        std::int64_t generation) override;
    InboundEnvelopeLoadResult loadInboundEnvelope(std::string_view envelopeId) override;

    // Message mutations (message_mutation_store.cpp, message_mutation_cursor_store.cpp).
    MessageMutationApplyResult applyMessageMutation(const MessageMutationCommand& command) override;
    MessageMutationApplyResult advanceMutationResumeCursor(const MessageMutationCommand& command,
                                                           const MessageMutationCursor& cursor) override;
    MessageMutationApplyResult hideLocalMessage(const MessageMutationCommand& command,
                                                const MessageMutationCursor& cursor) override;
    MessageMutationReplayStatus loadMessageMutationReplay(const MessageMutationCommand& command,
                                                          const MessageMutationCursor& cursor) override;

    // ---- Remote identity trust, session bindings and the device enrolment record ----
    // Trust rows (remote_identity_trust_store.cpp).
    RemoteIdentityLoadResult loadRemoteIdentityTrust(const RemoteIdentityRecord& key) override;
    TrustRowInsert saveRemoteIdentityTrust(const RemoteIdentityRecord& record) override;
    TrustRowInsert insertRemoteIdentityTrustIfAbsent(const RemoteIdentityRecord& record) override;
    RemoteIdentityKeyReplace replaceRemoteIdentityKey(const RemoteIdentityRecord& next, std::string_view expectedKey,
                                                      std::uint64_t expectedRevision) override;
    // Session identity bindings (session_identity_binding_store.cpp).
    SessionIdentityBindingLoadResult loadSessionIdentityBinding(std::string_view sessionKey) override;
    BindingInsert insertSessionIdentityBinding(const SessionIdentityBinding& binding) override;
    bool blockSessionIdentityBinding(std::string_view sessionKey, std::uint32_t reason) override;
    bool advanceBindingTrustRevision(std::string_view sessionKey, std::string_view identityPublicKey,
                                     std::int64_t revision) override;
    bool blockRemoteDeviceBindings(std::string_view remoteUserNumber, std::string_view remoteDeviceId,
                                   std::uint32_t reason) override;
    // The device enrolment record (device_enrollment_store.cpp).
    DeviceEnrollmentResult<EnrollmentLoad> loadDeviceEnrollment(std::string_view accountId) override;
    DeviceEnrollmentResult<EnrollmentIntentSave> saveEnrollmentIntent(const DeviceEnrollmentRecord& intent) override;
    EnrollmentUpdate updateEnrollmentState(const DeviceEnrollmentRecord& intent, std::uint32_t state,
                                           std::int32_t code) override;
    // ---- end of remote identity trust, session bindings and the device enrolment record ----

    // ---- In-transaction forms of the trust and binding inserts (remote_identity_trust_store.cpp,
    // session_identity_binding_store.cpp): written inside the explicit transaction the calling
    // thread owns, never counted as its step ----
    TrustRowInsert insertRemoteIdentityTrustIfAbsentInTransaction(const RemoteIdentityRecord& record) override;
    BindingInsert insertSessionIdentityBindingInTransaction(const SessionIdentityBinding& binding) override;
    // ---- end of the in-transaction forms ----

    // Read model (read_model_snapshot.cpp).
    RuntimeReadModelSnapshot readModelSnapshot(std::int64_t generation) override;
    RuntimeRecordsResult<RuntimeOutboxRecord> readOutboxRecords(std::int64_t generation) override;
    RuntimeRecordsResult<RuntimeInboundRecord> readInboundRecords(std::int64_t generation) override;
    RuntimeRecordsResult<RuntimeProjectionRecord> readProjectionRecords(std::int64_t generation) override;

    // Up to `limit` (1..100) items of a conversation before the anchor item (the newest without
    // one), oldest first (local_history_page.cpp). A plain read: it never writes and does not
    // test for an explicit transaction, so on the owner's thread it reads that transaction's
    // state. `generation` is the caller's current generation (at most 2^63 - 1); it decides only
    // whether an upload can still be cancelled.
    LocalItemHistoryPageResult localItemHistoryPage(std::uint64_t generation, std::string_view conversationId,
                                                    const std::optional<std::string>& anchorItemId,
                                                    std::uint32_t limit);
    // The conversation, direction and sender of the item the timeline shows for a message id
    // (local_history_page.cpp): one indexed read of any generation, never a write.
    LocalMessageLookupResult localMessageLookup(std::string_view messageId);
    // The newest shown item (a page of one), unread count and removal of each conversation, in
    // order, all from one read transaction (local_chat_summaries.cpp): 1..100 non-empty ids. Refused
    // (failed) while an explicit transaction is open; never writes.
    LocalChatSummariesResult localChatSummaries(std::uint64_t generation,
                                                const std::vector<std::string>& conversationIds);

    // ---- Direct outbox, send drafts, descriptor outbox, download requests, outbound mutations ----

    // Outbox entries and their failures (outbox_entry_store.cpp).
    OutboxInsertStatus insertOutboxEntry(const OutboxEntry& entry) override;
    OutboxSendFailureStatus recordOutboxSendFailure(const OutboxEntry& failure) override;
    bool failOutboxEntry(const OutboxEntry& failure) override;
    // Send-message drafts (send_message_draft_store.cpp).
    SendMessageDraftStatus saveSendMessageDraft(const OutboxEntry& entry,
                                                const MessageProjectionRecord& projection) override;
    // The prepare step of the outbox explicit transaction (prepared_outbox_store.cpp).
    bool savePreparedOutbox(const PreparedOutboxEntry& entry) override;
    bool savePreparedOutboxEstablished(const PreparedOutboxEntry& entry) override;
    // The service's acceptance (outbox_completion_store.cpp).
    OutboxCompletionStoreResult completeOutboxEntry(const OutboxCompletion& completion) override;

    // Device-road descriptor outbox (attachment_descriptor_outbox_store.cpp).
    AttachmentDescriptorDeliveryResult nextAttachmentDescriptorToSend(
        const std::optional<std::string>& cursor) override;
    AttachmentDescriptorEnqueueStatus enqueueAttachmentDescriptor(const AttachmentTransferTarget& target,
                                                                  const AttachmentDescriptorRoute& route,
                                                                  const OutboxEntry& entry,
                                                                  const MessageProjectionRecord& projection) override;
    // A person's download requests (attachment_download_request_store.cpp): the hold on a
    // download is released, so the recovery walk offers it again; the stored copy the host names
    // by `blob` is given up, so the attachment is downloaded again (a completed download goes back
    // to AwaitingDownload; the person's own sent attachment shows its inbound copy instead). Both
    // answer nothing to do for a transfer of a revoked message, whose files they queue for removal.
    AttachmentDownloadRequestStatus releaseAttachmentDownloadHold(std::string_view transferId);
    AttachmentDownloadRequestStatus evictAttachmentContent(std::string_view transferId,
                                                           const AttachmentStoredBlob& blob);

    // Outbound message mutations: creation and binding (outbound_mutation_create_store.cpp), the
    // rest of their life (outbound_mutation_store.cpp).
    OutboundMessageMutationResult createOutboundMessageMutation(const OutboundMessageMutation& mutation) override;
    PendingMessageMutationRouteResult pendingMessageMutationRoutes() override;
    OutboundMessageMutationBindStatus bindOutboundMessageMutationSession(
        const OutboundMessageMutationRoute& route, std::string_view senderDeviceId, std::string_view recipientDeviceId,
        std::span<const std::uint8_t> sessionKey) override;
    OutboundMessageMutationLoadResult loadOutboundMessageMutation() override;
    OutboundMessageMutationLoadResult listOutboundMessageMutations(const std::optional<std::string>& cursor) override;
    bool markOutboundMessageMutationPrepared(std::string_view mutationId, std::uint64_t generation,
                                             std::span<const std::uint8_t> artifact) override;
    bool failOutboundMessageMutation(std::string_view mutationId, std::uint64_t generation, bool terminal,
                                     std::string_view errorCode) override;
    OutboundMessageMutationResolveResult resolveOutboundMessageMutation(
        const OutboundMessageMutationResolution& resolution) override;

    // ---- end of the outbox and outbound mutation block ----

    // The connection, the locks and the explicit transaction's bookkeeping that every operation
    // runs under, for the store layer's transaction forms (store_transaction_forms.h,
    // attachment_transfer_transition.h) that take them. Its type is complete only in
    // store/store_state.h, so only the store layer and its tests can use it; the rules there bind
    // every user.
    StoreState& state() noexcept { return *state_; }

private:
    explicit SqliteRuntimeStore(std::unique_ptr<StoreState> state) noexcept;

    std::unique_ptr<StoreState> state_;
};

}  // namespace vesk::runtime
