// The composition root: turns one opened runtime database into a working runtime. It owns the
// store, its own crypto context bound to the store's crypto sessions, the runtime lifecycle and
// the services of the direct-message pipelines (send, completion, inbound decryption, inbound
// message mutations; over the handle's refusing transport) and of the account runtime, wired
// through their ports to each other and to the platform adapters the runtime handle owns (which
// outlive it).
//
// Invariants: open hands a composition out only when every store view the services hold is the
// one store (the storage identity handshake); nothing stays open after a failed open. A database
// file without pages (missing, or of 0 or 1 byte, which SQLite reads as empty) is created only
// while the profile's secure storage holds no device identity, key set or registration key (all
// made after the first schema commit) and no write-ahead log with frames lies where its log would
// be; otherwise open refuses before SQLite touches it, leaving the files as they were. Every
// feature operation runs under a lease of the lifecycle on the caller's generation; right after
// open no generation is current.
//
// Destruction: the lifecycle is closed first (no operation can begin; a running one is waited
// for, without a time limit), then the services go in reverse order of construction, the crypto
// context, and last the store, which closes the database.
//
// Lock order inside an operation: the lifecycle's lease, the device lock and in-flight mark of the
// direct-message crypto, then the store's lock (see the services).
#pragma once

#include "account_runtime/mobile_account_runtime_facade.h"
#include "attachment_runtime/attachment_descriptor_importer.h"
#include "composition/conversation_state_operations.h"
#include "composition/inbound_mutation_operations.h"
#include "composition/inbound_recovery.h"
#include "composition/message_mutation_operations.h"
#include "composition/attachment_operations.h"
#include "crypto_engine/crypto_core_handle.h"
#include "direct_runtime/direct_session_crypto.h"
#include "direct_runtime/in_flight_session_set.h"
#include "direct_runtime/inbound_decrypt_processor.h"
#include "direct_runtime/inbound_message_mutation_service.h"
#include "direct_runtime/outbox_completion_processor.h"
#include "direct_runtime/outbox_send_pipeline.h"
#include "direct_runtime/remote_identity_admission.h"
#include "direct_runtime/remote_identity_security_query.h"
#include "direct_runtime/remote_identity_trust_commands.h"
#include "direct_runtime/session_identity_bindings.h"
#include "direct_runtime/session_lock_table.h"
#include "lifecycle_runtime/runtime_lifecycle.h"
#include "ports/device_id_generator_port.h"
#include "ports/device_identity_store_port.h"
#include "ports/device_key_generator_port.h"
#include "ports/durable_storage_port.h"
#include "ports/http_port.h"
#include "ports/outbox_id_generator_port.h"
#include "ports/runtime_database_file_protection_port.h"
#include "ports/runtime_event_sink.h"
#include "ports/secure_key_storage_port.h"
#include "ports/transport_port.h"
#include "prekey_runtime/one_time_prekey_lifecycle.h"
#include "store/local_history_page.h"
#include "store/sqlite_runtime_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime {

struct RuntimeCompositionRequest {
    std::string databasePath;
    std::string profileName;  // the profile scope; the account id of the enrolment operations
};

// The handle's adapters, in this order; all present.
struct RuntimeCompositionPorts {
    DeviceIdentityStorePort* identity = nullptr;
    DeviceIdGeneratorPort* deviceIds = nullptr;
    SecureKeyStoragePort* secrets = nullptr;
    DeviceKeyGeneratorPort* keys = nullptr;
    HttpPort* http = nullptr;
    TransportPort* transport = nullptr;
    DurableStoragePort* durable = nullptr;
    RuntimeEventSink* events = nullptr;
    OutboxIdGeneratorPort* outboxIds = nullptr;
    RuntimeDatabaseFileProtectionPort* protection = nullptr;
};

enum class CompositionOpenCode : std::int32_t {
    opened = 0,
    profileScopeMissing = 1,     // "runtime_profile_scope_missing"
    protectionFailed = 2,        // the protection's reason, or the prepare/apply default
    storeOpenFailed = 3,         // the store's reason, "sqlite_open_failed", or a refused file without pages
    cryptoCreateFailed = 4,      // "crypto_create_failed"
    cryptoBindFailed = 5,        // "crypto_state_store_bind_failed"
    storageIdentityMismatch = 6, // "storage_identity_handshake_failed"
};

// The refusals of a database file without pages, which open leaves as it is: an empty one (0 or
// 1 byte) or none at all, beside the profile's device identity, device key set or registration key
// (a store whose content is gone), or beside a write-ahead log with frames.
inline constexpr std::string_view kRuntimeDatabaseEmptyBesideKeys = "runtime_database_empty_beside_profile_keys";
inline constexpr std::string_view kRuntimeDatabaseEmptyBesideLog = "runtime_database_empty_beside_wal_frames";
inline constexpr std::string_view kRuntimeDatabaseMissingBesideKeys = "runtime_database_missing_beside_profile_keys";
inline constexpr std::string_view kRuntimeDatabaseMissingBesideLog = "runtime_database_missing_beside_wal_frames";

class SqliteProductRuntimeComposition;

struct CompositionOpenAnswer {
    CompositionOpenCode code = CompositionOpenCode::storeOpenFailed;
    std::unique_ptr<SqliteProductRuntimeComposition> composition;  // opened only
    std::string reason;
};

// The handshake's rule: the store's own identity is not null and every other identity equals it.
bool storageIdentitiesAgree(const void* storeIdentity, std::span<const void* const> others) noexcept;

class SqliteProductRuntimeComposition {
public:
    // `admissionOption` 1 admits devices on first contact (the handle passes 1).
    static CompositionOpenAnswer open(const RuntimeCompositionRequest& request, const RuntimeCompositionPorts& ports,
                                      std::int32_t admissionOption);

    ~SqliteProductRuntimeComposition();
    SqliteProductRuntimeComposition(const SqliteProductRuntimeComposition&) = delete;
    SqliteProductRuntimeComposition& operator=(const SqliteProductRuntimeComposition&) = delete;

    MobileAccountRuntimeFacade& accountFacade() noexcept { return accountFacade_.facade(); }
    // A command handle over the lifecycle, usable after the composition is gone; null when it
    // cannot be made.
    std::unique_ptr<RuntimeLifecycleCommandPort> lifecycleCommands() const;
    // Whether `deviceId` is this device's completed enrolment with the composition's account. No
    // lease.
    bool deviceEnrollmentCompleted(std::string_view deviceId);

    // The store's latest storage failure not taken yet, as its extended SQLite code (SQLITE_OK
    // for none); taking it forgets it. No lease.
    int takeStorageFailure() noexcept { return store_->takeStorageFailure(); }

    // The conversation stream: each operation takes its own lease on the caller's generation.
    // Read points, removal points, relation decisions and critical events.
    ConversationStateOperations& conversationState() noexcept { return conversationState_; }
    // Outbound hides, revokes and edits: create, list, complete.
    MessageMutationOperations& messageMutations() noexcept { return messageMutations_; }
    // Hide, revoke and edit records of the service's stream addressed to this device.
    InboundMutationOperations& inboundMutations() noexcept { return inboundMutationOperations_; }
    // Up to `limit` items of a conversation before the anchor item.
    LocalItemHistoryPageResult localItemHistoryPage(RuntimeGeneration generation, std::string_view conversationId,
                                                    const std::optional<std::string>& anchorItemId,
                                                    std::uint32_t limit);
    // The conversation, direction and sender of the shown item with a message id.
    LocalMessageLookupResult localMessageLookup(RuntimeGeneration generation, std::string_view messageId);
    // The newest shown item, unread count and removal of each conversation, from one read.
    LocalChatSummariesResult localChatSummaries(RuntimeGeneration generation,
                                                const std::vector<std::string>& conversationIds);
    // Finishes the inbound work a crash interrupted, then answers the cursor to resume from.
    InboundRecoveryResult recoverInbound(const InboundRecoveryScope& scope) {
        return inboundRecovery_.recoverInbound(scope);
    }
    // ---- Attachments (composition/attachment_operations.h) ----
    // Takes the host's attachment storage once and builds the attachment services over it.
    bool installAttachmentStorage(std::unique_ptr<AttachmentLocalStoragePort> storage) {
        return attachments_.installAttachmentStorage(std::move(storage));
    }
    bool hasAttachmentStorage() const noexcept { return attachments_.hasAttachmentStorage(); }
    // The attachment operations the attachment entries call.
    AttachmentOperations& attachments() noexcept { return attachments_; }
    // ---- end of attachments ----

private:
    SqliteProductRuntimeComposition(std::unique_ptr<SqliteRuntimeStore> store, CryptoCoreHandle crypto,
                                    std::string profileScope, const RuntimeCompositionPorts& ports,
                                    bool admitUnknown);
    // Every store view the services and the account side hold is the one store.
    bool storageIdentityHandshake() const;
    AccountRuntimeConfiguration accountConfiguration();

    std::unique_ptr<SqliteRuntimeStore> store_;
    CryptoCoreHandle crypto_;
    std::string profileScope_;
    RuntimeCompositionPorts ports_;
    RuntimeLifecycle lifecycle_;
    InFlightSessionSet inFlight_;
    RemoteIdentityAdmission admission_;
    SessionIdentityBindings bindings_;
    SessionLockTable locks_;
    DirectSessionCrypto directCrypto_;
    OutboxSendPipeline sendPipeline_;
    OutboxCompletionProcessor completionProcessor_;
    OneTimePrekeyLifecycle prekeys_;
    AttachmentCryptoDescriptorImporter importer_;
    InboundDecryptProcessor inboundDecrypt_;
    InboundMessageMutationService inboundMutations_;
    RemoteIdentityTrustCommands trustCommands_;
    RemoteIdentitySecurityQuery securityQuery_;
    AccountFacadeHolder accountFacade_;
    ConversationStateOperations conversationState_;
    MessageMutationOperations messageMutations_;
    InboundMutationOperations inboundMutationOperations_;
    InboundRecovery inboundRecovery_;
    // Last: its services go first, while the store and the lifecycle they use still stand.
    AttachmentOperations attachments_;
};

}  // namespace vesk::runtime
