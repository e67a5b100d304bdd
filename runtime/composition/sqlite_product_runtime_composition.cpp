/*
 * Opens the runtime database and builds the whole runtime over it, or refuses with a code and a
 * reason. Opening runs in a fixed order: request checks, file protection, the test for a file
 * without pages, the SQLite open, protection again, the crypto context, and last a check that the
 * store views are one and the same store. The services are members that refer to each other and to
 * the store, so their declaration order decides what may be used during construction and
 * destruction. History and summary reads are passed on with the lifecycle and the store.
 */
#include "composition/sqlite_product_runtime_composition.h"

#include "composition/history_page_operation.h"

#include "core/enum_number.h"
#include "store/runtime_database_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace vesk::runtime {
namespace {

// Compared for equality in open, so any other option value, not just 0, leaves unknown devices
// unadmitted.
constexpr std::int32_t kAdmissionFirstContact = 1;

// Leaves the composition pointer null, so a refusal never carries a half-built runtime.
CompositionOpenAnswer refused(CompositionOpenCode code, std::string reason) {
    CompositionOpenAnswer answer;
    answer.code = code;
    answer.reason = std::move(reason);
    return answer;
}

// The adapter's own reason wins; the fallback is used only when that reason is empty, so a refusal
// by the protection names the step that failed.
CompositionOpenAnswer protectionRefused(const RuntimeDatabaseFileProtectionResult& result,
                                        std::string_view fallback) {
    return refused(CompositionOpenCode::protectionFailed,
                   result.reason.empty() ? std::string(fallback) : result.reason);
}

bool protectionDone(const RuntimeDatabaseFileProtectionResult& result) {
    return result.status == RuntimeDatabaseFileProtectionStatus::done;
}

// Whether the profile's secure storage holds anything a runtime made after its schema committed:
// the device identity (made at the first bind), the device key set or the registration key.
bool profileHoldsKeys(const RuntimeCompositionPorts& ports) {
    // The checks stop at the first hit, so the registration key is read only when neither an
    // identity nor a key set was found.
    if (ports.identity->load() || ports.secrets->loadDeviceKeySet()) return true;
    const RegistrationKeyStatus key = ports.secrets->loadRegistrationKey().status;
    return key == RegistrationKeyStatus::present || key == RegistrationKeyStatus::saved;
}

// A database file without pages (missing, or empty as SQLite reads it) is made again only when it
// can be a first creation that never committed its schema: nothing beside it, since the profile's
// keys are made only after that commit. Beside them it is a store whose content is gone, and a log
// with frames beside it would be deleted by SQLite's first read; each is refused with the files
// left as they are. A logout stopped between erasing the store and erasing the keys never gets
// here: its intent is still pending, so the handle refuses the open before the composition.
std::optional<CompositionOpenAnswer> emptyDatabaseRefusal(const RuntimeCompositionRequest& request,
                                                          const RuntimeCompositionPorts& ports) {
    // Secure storage is consulted only for the two states without pages and without a log beside
    // them, so opening an ordinary database does not read the keys here.
    switch (runtimeDatabaseFileState(request.databasePath)) {
        case RuntimeDatabaseFileState::emptyBesideLog:
            return refused(CompositionOpenCode::storeOpenFailed, std::string(kRuntimeDatabaseEmptyBesideLog));
        case RuntimeDatabaseFileState::missingBesideLog:
            return refused(CompositionOpenCode::storeOpenFailed, std::string(kRuntimeDatabaseMissingBesideLog));
        case RuntimeDatabaseFileState::empty:
            if (profileHoldsKeys(ports)) {
                return refused(CompositionOpenCode::storeOpenFailed, std::string(kRuntimeDatabaseEmptyBesideKeys));
            }
            return std::nullopt;
        case RuntimeDatabaseFileState::missing:
            if (profileHoldsKeys(ports)) {
                return refused(CompositionOpenCode::storeOpenFailed, std::string(kRuntimeDatabaseMissingBesideKeys));
            }
            return std::nullopt;
        case RuntimeDatabaseFileState::holdsPages:
        // An unknown state is not refused here: the SQLite open that follows decides whether the
        // file can be used.
        case RuntimeDatabaseFileState::unknown:
            break;
    }
    return std::nullopt;
}

}  // namespace

// The null test keeps a set of missing identities from agreeing with each other. With store
// identity A, the others {A, A} agree, while {A, null} does not; if the store's own identity is
// null the answer is false whatever the others are.
bool storageIdentitiesAgree(const void* storeIdentity, std::span<const void* const> others) noexcept {
    return storeIdentity != nullptr &&
           std::ranges::all_of(others, [storeIdentity](const void* other) { return other == storeIdentity; });
}

// Each early return drops the locals built so far, which closes the store if it was already open.
// The ports are dereferenced without a check, so the caller must supply all of them.
CompositionOpenAnswer SqliteProductRuntimeComposition::open(const RuntimeCompositionRequest& request,
                                                             const RuntimeCompositionPorts& ports,
                                                             std::int32_t admissionOption) {
    if (request.profileName.empty()) {
        return refused(CompositionOpenCode::profileScopeMissing, "runtime_profile_scope_missing");
    }
    // SQLite would take the path only up to a NUL byte: another file than the one protected.
    if (request.databasePath.find('\0') != std::string::npos) {
        return refused(CompositionOpenCode::storeOpenFailed, "sqlite_path_contains_nul");
    }
    const RuntimeDatabaseFileProtectionResult prepared = ports.protection->prepare(request.databasePath);
    if (!protectionDone(prepared)) return protectionRefused(prepared, "runtime_database_protection_prepare_failed");

    // This must stay ahead of the store's open: once SQLite has touched the path, a missing file
    // may have been created or a leftover log removed, and the evidence for a refusal would be
    // gone.
    if (std::optional<CompositionOpenAnswer> refusal = emptyDatabaseRefusal(request, ports)) return std::move(*refusal);

    std::string storeError;
    std::unique_ptr<SqliteRuntimeStore> store = SqliteRuntimeStore::open(request.databasePath, &storeError);
    if (!store) {
        return refused(CompositionOpenCode::storeOpenFailed, storeError.empty() ? "sqlite_open_failed" : storeError);
    }
    // Protection is applied a second time because the open may have created files that did not
    // exist when prepare ran.
    const RuntimeDatabaseFileProtectionResult applied = ports.protection->apply(request.databasePath);
    if (!protectionDone(applied)) return protectionRefused(applied, "runtime_database_protection_apply_failed");

    // Declared after the store, so on an early return the crypto context is destroyed before the
    // store it is bound to.
    CryptoCoreHandle crypto;
    if (!crypto.valid()) return refused(CompositionOpenCode::cryptoCreateFailed, "crypto_create_failed");
    // The binding refers to the store object, not to the unique_ptr. Moving the pointer into the
    // composition below leaves the object at its address, so the binding still holds.
    if (!crypto.bindCryptoSessionStorage(*store)) {
        return refused(CompositionOpenCode::cryptoBindFailed, "crypto_state_store_bind_failed");
    }
    // The constructor is private, so std::make_unique cannot reach it and the object is created
    // with new inside the unique_ptr.
    std::unique_ptr<SqliteProductRuntimeComposition> composition(new SqliteProductRuntimeComposition(
        std::move(store), std::move(crypto), request.profileName, ports, admissionOption == kAdmissionFirstContact));
    // The check reads the finished members, so it can run only after construction. On a mismatch
    // the composition is destroyed on return, which closes the lifecycle and then the store.
    if (!composition->storageIdentityHandshake()) {
        return refused(CompositionOpenCode::storageIdentityMismatch, "storage_identity_handshake_failed");
    }
    CompositionOpenAnswer answer;
    answer.code = CompositionOpenCode::opened;
    answer.composition = std::move(composition);
    return answer;
}

// Members are initialized in the order the class declares them, not in the order of this list.
// accountConfiguration() is called in the middle of it and reads the store, profile scope, ports
// and lifecycle, so those four must stay declared before the account facade. The lifecycle,
// in-flight set, lock table and importer are not listed and are default-constructed at their
// declared places.
SqliteProductRuntimeComposition::SqliteProductRuntimeComposition(std::unique_ptr<SqliteRuntimeStore> store,
                                                                 CryptoCoreHandle crypto, std::string profileScope,
                                                                 const RuntimeCompositionPorts& ports,
                                                                 bool admitUnknown)
    : store_(std::move(store)),
      crypto_(std::move(crypto)),
      profileScope_(std::move(profileScope)),
      ports_(ports),
      admission_(*store_, admitUnknown),
      bindings_(*store_, admission_),
      directCrypto_(crypto_, inFlight_, locks_, admission_, bindings_),
      sendPipeline_(directCrypto_, *store_),
      completionProcessor_(*store_),
      prekeys_(*ports_.secrets, *ports_.keys, *store_),
      inboundDecrypt_(directCrypto_, *ports_.transport, *store_, &prekeys_, &importer_),
      inboundMutations_(directCrypto_, *store_),
      trustCommands_(crypto_, *store_, bindings_, locks_),
      securityQuery_(*store_),
      accountFacade_(accountConfiguration(), &trustCommands_, &securityQuery_, lifecycle_),
      conversationState_(lifecycle_, *ports_.identity, *store_),
      messageMutations_(lifecycle_, *ports_.identity, *store_),
      inboundMutationOperations_(lifecycle_, *ports_.identity, inboundMutations_),
      inboundRecovery_(lifecycle_, *ports_.identity, *ports_.secrets, *store_, prekeys_, inboundDecrypt_,
                       accountFacade_.facade()),
      attachments_(*store_, lifecycle_, crypto_, *ports.secrets, *ports.outboxIds, *ports.events, profileScope_) {}

// No lease is taken in this method; the lifecycle and the caller's generation are passed on so
// that the helper can take it. The message lookup and the chat summaries below work the same way.
LocalItemHistoryPageResult SqliteProductRuntimeComposition::localItemHistoryPage(
    RuntimeGeneration generation, std::string_view conversationId, const std::optional<std::string>& anchorItemId,
    std::uint32_t limit) {
    return leasedLocalItemHistoryPage(lifecycle_, *store_, generation, conversationId, anchorItemId, limit);
}

LocalMessageLookupResult SqliteProductRuntimeComposition::localMessageLookup(RuntimeGeneration generation,
                                                                             std::string_view messageId) {
    return leasedLocalMessageLookup(lifecycle_, *store_, generation, messageId);
}

LocalChatSummariesResult SqliteProductRuntimeComposition::localChatSummaries(
    RuntimeGeneration generation, const std::vector<std::string>& conversationIds) {
    return leasedLocalChatSummaries(lifecycle_, *store_, generation, conversationIds);
}

SqliteProductRuntimeComposition::~SqliteProductRuntimeComposition() {
    // First: no operation may begin from here on, and a running one ends before anything goes.
    lifecycle_.close();
}

// Runs while the constructor is still initializing members, so it may read only those declared
// before the account facade. Apart from the profile and the key cache it hands out plain pointers,
// so the objects behind them must outlive the account runtime.
AccountRuntimeConfiguration SqliteProductRuntimeComposition::accountConfiguration() {
    AccountRuntimeConfiguration configuration;
    configuration.lifecycle = &lifecycle_;
    configuration.secureKeys = ports_.secrets;
    configuration.events = ports_.events;
    configuration.outboxIds = ports_.outboxIds;
    configuration.profile = profileScope_;
    // The same store is given out under three different ports, here and in the enrollments and
    // inboundEnvelopes fields; the handshake checks a view of each of them.
    configuration.accountSecurityStore = store_.get();
    // Each composition starts with a new, empty key cache, so cached keys are not carried from one
    // opened runtime to the next.
    configuration.keyCache = std::make_shared<AccountKeyCache>();
    configuration.deviceIdentities = ports_.identity;
    configuration.deviceIds = ports_.deviceIds;
    configuration.enrollments = store_.get();
    configuration.inboundEnvelopes = store_.get();
    return configuration;
}

bool SqliteProductRuntimeComposition::storageIdentityHandshake() const {
    const SqliteRuntimeStore& store = *store_;
    const void* identity = store.storageIdentity();
    // The account side's views carry no identity of their own: each must be a view of this store.
    const auto viewOf = [](const auto* view) -> const void* {
        // The cast recovers the whole store from one of its port views. A null view, or a view of
        // some other class, gives a null identity, and that makes the handshake fail.
        const auto* whole = dynamic_cast<const SqliteRuntimeStore*>(view);
        return whole == nullptr ? nullptr : whole->storageIdentity();
    };
    // The size must match the list. With fewer initializers the remaining elements would be null
    // and every open would be refused; with more the code does not compile. The static casts
    // choose the port through which each identity is asked for.
    const std::array<const void*, 8> others = {
        viewOf(crypto_.boundStorage()),
        directCrypto_.cryptoStorageIdentity(),
        static_cast<const OutboxPreparedStorePort&>(store).storageIdentity(),
        static_cast<const InboundDeliveryStorePort&>(store).storageIdentity(),
        static_cast<const AuthenticatedMessageMutationStorePort&>(store).storageIdentity(),
        viewOf(static_cast<const AccountSecurityStorePort*>(&store)),
        viewOf(static_cast<const DeviceEnrollmentStorePort*>(&store)),
        viewOf(static_cast<const InboundEnvelopeStorePort*>(&store)),
    };
    return storageIdentitiesAgree(identity, others);
}

std::unique_ptr<RuntimeLifecycleCommandPort> SqliteProductRuntimeComposition::lifecycleCommands() const {
    return lifecycle_.commandHandle();
}

// The given id is compared twice, with the identity in secure storage and with the stored
// enrolment record, so neither source alone can answer true. A failed load on either side answers
// false, so false does not prove that the enrolment is unfinished.
bool SqliteProductRuntimeComposition::deviceEnrollmentCompleted(std::string_view deviceId) {
    const std::optional<DeviceIdentity> identity = ports_.identity->load();
    if (!identity || identity->deviceId != deviceId) return false;
    const DeviceEnrollmentResult<EnrollmentLoad> loaded = store_->loadDeviceEnrollment(profileScope_);
    if (loaded.status != EnrollmentLoad::found || !loaded.record) return false;
    const DeviceEnrollmentRecord& record = *loaded.record;
    // The completed state alone is not enough: the record must also name this device and this
    // account, hold a request body and have a revision other than 0. A completed record for the
    // right device at revision 0 still answers false.
    return record.state == DeviceEnrollmentState::completed && record.deviceId == deviceId &&
           record.accountId == profileScope_ && !record.requestBody.empty() && record.revision != 0;
}

}  // namespace vesk::runtime
