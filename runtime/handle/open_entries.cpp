// The C entries that open and close a handle: open, open with options (a profile runtime object
// for a device replacement in the middle of a logout), close and destroy.
//
// open_v3 is open_v2 with a version-2 result, which also carries the reason of a refusal that has
// one (the composition's: the database's or the protection's text; the layout's about the
// database path), so the host can log it.
//
// Open, in order: structural checks (codes 1 to 5, before any callback runs); the host table's
// required callbacks and the profile name (status 2); the logout folder, its name (8) and the
// owner lock, taken between the two protectOwnerLock calls (10, 7, 11); the database path and the
// layout (3, 8; 8 with a reason when the database path is a folder, a link or no single file); the
// storage-owner and logout-layout markers, compared (8, 6); the composition, which protects and
// opens the database (4, 5, 6; 5 also for another program's file and for an emptied or missing
// store beside the profile's keys, each left as it was); the replaced device's completed
// enrolment and the lifecycle commands (6).
//
// Invariants: a failed open leaves no handle, no database open and the owner lock released; it
// changes no marker, since missing markers are written only once everything else has opened (a
// first open that fails leaves the profile unclaimed). No exception leaves an entry: one after
// the result was written is status 6.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "handle/bind_profile.h"
#include "handle/attachment_requests.h"
#include "handle/c_views.h"
#include "handle/call_slot.h"
#include "handle/generation_status.h"
#include "handle/handle_limits.h"
#include "handle/host_answer.h"
#include "handle/host_value.h"
#include "handle/profile_layout.h"
#include "handle/runtime_handle.h"
#include "handle/struct_frame.h"

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kOpenResultVersion = 1;
constexpr std::uint32_t kOpenResultWithReasonVersion = 2;
constexpr std::uint32_t kHostVersion = 2;
constexpr std::uint32_t kPlatformVersion = 1;
constexpr std::uint32_t kEventSinkVersion = 1;
constexpr std::uint32_t kOptionsVersion = 1;
constexpr std::int32_t kOpenAdmissionFirstContact = 1;
constexpr std::string_view kJournalName = "/logout.sqlite3";

enum class OpenStatus : std::uint32_t {
    opened = VESK_RUNTIME_OPEN_OPENED,
    hostInvalid = VESK_RUNTIME_OPEN_HOST_INVALID,
    pathInvalid = VESK_RUNTIME_OPEN_PATH_INVALID,
    protectionFailed = VESK_RUNTIME_OPEN_PROTECTION_FAILED,
    databaseFailed = VESK_RUNTIME_OPEN_DATABASE_FAILED,
    internalFailure = VESK_RUNTIME_OPEN_INTERNAL_FAILURE,
    ownerBusy = VESK_RUNTIME_OPEN_OWNER_BUSY,
    layoutInvalid = VESK_RUNTIME_OPEN_LAYOUT_INVALID,
    logoutInProgress = VESK_RUNTIME_OPEN_LOGOUT_IN_PROGRESS,
    logoutLockFailed = VESK_RUNTIME_OPEN_LOGOUT_LOCK_FAILED,
};

enum class OpenDetail : std::uint32_t {
    none = VESK_RUNTIME_OPEN_DETAIL_NONE,
    platformProtection = VESK_RUNTIME_OPEN_DETAIL_PLATFORM_PROTECTION,
    otherProtection = VESK_RUNTIME_OPEN_DETAIL_OTHER_PROTECTION,
};

// The logout intent an open with options must find.
struct IntentPair {
    std::string_view logoutId;
    std::string_view userId;
};

// The two result versions; every step below writes either.
template <typename Result>
concept OpenResult = std::same_as<Result, VeskRuntimeOpenResultV1> || std::same_as<Result, VeskRuntimeOpenResultV2>;

template <OpenResult Result>
void setStatus(Result& result, OpenStatus status, OpenDetail detail = OpenDetail::none) {
    result.status = numberOf(status);
    result.detail = numberOf(detail);
}

// Only version 2 has room for a reason.
void noteOpenReason(VeskRuntimeOpenResultV1&, std::string_view) noexcept {}
void noteOpenReason(VeskRuntimeOpenResultV2& result, std::string_view reason) noexcept {
    copyTextField(reason, result.reason, sizeof result.reason, result.reasonLength);
}

EntryReturn checkOpenResult(const VeskRuntimeOpenResultV1* result) {
    return checkStructHeader(result, kOpenResultVersion);
}
EntryReturn checkOpenResult(const VeskRuntimeOpenResultV2* result) {
    return checkStructHeader(result, kOpenResultWithReasonVersion);
}
constexpr std::uint32_t openResultVersion(const VeskRuntimeOpenResultV1&) { return kOpenResultVersion; }
constexpr std::uint32_t openResultVersion(const VeskRuntimeOpenResultV2&) { return kOpenResultWithReasonVersion; }

// Host table and its embedded platform table (steps 3): 1 to 4.
EntryReturn checkHostTables(const VeskRuntimeHostV2* host) {
    const EntryReturn checked = checkStructHeader(host, kHostVersion);
    if (checked != EntryReturn::ran) return checked;
    return checkStructHeader(&host->platform, kPlatformVersion);
}

bool requiredCallbacksPresent(const VeskRuntimeHostV2& host) {
    const VeskRuntimePlatformV1& platform = host.platform;
    return platform.databasePath != nullptr && platform.protectPath != nullptr && platform.readSecret != nullptr &&
           platform.writeSecret != nullptr && host.logoutDirectory != nullptr && host.protectOwnerLock != nullptr;
}

// Step 7: the platform table's reserved bytes and the event sink; ran when both pass.
EntryReturn checkReservedAndSink(const VeskRuntimeHostV2& host) {
    for (const std::uint8_t byte : host.platform.reserved) {
        if (byte != 0) return EntryReturn::reservedNotZero;
    }
    const EntryReturn sink = checkStructHeader(&host.platform.events, kEventSinkVersion);
    if (sink != EntryReturn::ran) return sink;
    return host.platform.events.publish == nullptr ? EntryReturn::noEventCallback : EntryReturn::ran;
}

std::optional<std::string_view> validProfileName(const VeskRuntimeText& view) {
    const std::optional<std::string_view> name = readTextView(view, 1, kProfileNameMaxBytes);
    if (!name || *name == "." || *name == "..") return std::nullopt;
    for (const char c : *name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) return std::nullopt;
    }
    return name;
}

bool protectOwnerLock(const VeskRuntimeHostV2& host, const VeskRuntimeText& profile, HostProtectMode mode) {
    return host.protectOwnerLock(host.platform.userData, &profile, numberOf(mode)) == numberOf(HostAnswer::success);
}

// Step 11: the claim fits the open; otherwise the status it gives.
std::optional<OpenStatus> claimRefusal(const ProfileOwnerClaim& claim, const std::optional<IntentPair>& intent) {
    if (claim.status == ProfileOwnerClaimStatus::busy) return OpenStatus::ownerBusy;
    if (!intent) {
        if (claim.status == ProfileOwnerClaimStatus::locked) return std::nullopt;
        return claim.status == ProfileOwnerClaimStatus::logoutPending ? OpenStatus::logoutInProgress
                                                                       : OpenStatus::logoutLockFailed;
    }
    const bool named = claim.logoutId == intent->logoutId && claim.userId == intent->userId;
    const bool replacing =
        (claim.state == ProfileLogoutState::replaced && claim.status == ProfileOwnerClaimStatus::locked) ||
        (claim.state == ProfileLogoutState::replacementPending && claim.status == ProfileOwnerClaimStatus::logoutPending);
    if (named && replacing) return std::nullopt;
    return OpenStatus::logoutLockFailed;
}

// The composition's refusal as the open's status, detail and reason.
template <OpenResult Result>
void setCompositionRefusal(Result& result, const CompositionOpenAnswer& answer) {
    noteOpenReason(result, answer.reason);
    switch (answer.code) {
        case CompositionOpenCode::protectionFailed:
            setStatus(result, OpenStatus::protectionFailed,
                      answer.reason == kPlatformFileProtectionFailed ? OpenDetail::platformProtection
                                                                     : OpenDetail::otherProtection);
            return;
        case CompositionOpenCode::storeOpenFailed: setStatus(result, OpenStatus::databaseFailed); return;
        default: setStatus(result, OpenStatus::internalFailure); return;
    }
}

template <OpenResult Result>
bool markerHolds(Secrets::OwnerClaim claim, Result& result) {
    if (claim == Secrets::OwnerClaim::ours || claim == Secrets::OwnerClaim::missing) return true;
    setStatus(result, claim == Secrets::OwnerClaim::anotherOwner ? OpenStatus::layoutInvalid
                                                                 : OpenStatus::internalFailure);
    return false;
}

// Steps 9 to 23 with the result written (status 2). The handle goes to `slot` only when opened.
template <OpenResult Result>
void openChecked(const VeskRuntimeHostV2& host, std::string_view profile, const std::optional<IntentPair>& intent,
                 VeskRuntimeHandle** slot, Result& result) {
    const VeskRuntimePlatformV1& platform = host.platform;
    const VeskRuntimeText profileView = textViewOf(profile);
    const HostTextValue logoutDirectory =
        readHostText(host.logoutDirectory, platform.userData, profileView, kLogoutDirectoryMaxBytes);
    if (logoutDirectory.status != HostValueStatus::read) return setStatus(result, OpenStatus::logoutLockFailed);
    // Before the lock: taking it leaves a lock file in whatever folder the host named.
    if (!logoutFolderNameHolds(logoutDirectory.text)) return setStatus(result, OpenStatus::layoutInvalid);
    if (!protectOwnerLock(host, profileView, HostProtectMode::prepare)) {
        return setStatus(result, OpenStatus::logoutLockFailed);
    }
    ProfileOwnerClaim claim = claimProfileOwner(logoutDirectory.text, profile, host.ownerLockWaitMilliseconds);
    if (const std::optional<OpenStatus> refusal = claimRefusal(claim, intent)) return setStatus(result, *refusal);
    if (!claim.owner || !protectOwnerLock(host, profileView, HostProtectMode::apply)) {
        return setStatus(result, OpenStatus::logoutLockFailed);
    }
    const HostTextValue databasePath =
        readHostText(platform.databasePath, platform.userData, profileView, kDatabasePathMaxBytes);
    if (databasePath.status != HostValueStatus::read) return setStatus(result, OpenStatus::pathInvalid);
    if (const ProfileLayoutCheck layout = checkProfileLayout(logoutDirectory.text, profile, databasePath.text);
        layout != ProfileLayoutCheck::holds) {
        noteOpenReason(result, profileLayoutRefusalReason(layout));
        return setStatus(result, OpenStatus::layoutInvalid);
    }
    std::string storageOwner = databasePath.text;
    if (platform.storageLabel != nullptr) {
        HostTextValue label = readHostText(platform.storageLabel, platform.userData, profileView, kStorageLabelMaxBytes);
        if (label.status != HostValueStatus::read) return setStatus(result, OpenStatus::pathInvalid);
        storageOwner = std::move(label.text);
    }

    auto handle = std::make_unique<VeskRuntimeHandle>();
    handle->ownerLock = std::move(claim.owner);
    handle->journalPath = logoutDirectory.text + std::string(kJournalName);
    handle->profileName = std::string(profile);
    if (!handle->crypto.valid()) return setStatus(result, OpenStatus::internalFailure);
    handle->adapters =
        std::make_unique<HandleAdapters>(platform, handle->crypto.context(), handle->crypto.contextMutex(), profile);
    HandleAdapters& adapters = *handle->adapters;

    const std::string layoutValue = logoutLayoutValue(logoutDirectory.text, databasePath.text);
    const Secrets::OwnerClaim ownerMarker =
        adapters.secrets.checkProfileStorageOwner(storageOwner, Secrets::OwnerMarker::storageOwner);
    if (!markerHolds(ownerMarker, result)) return;
    const Secrets::OwnerClaim layoutMarker =
        adapters.secrets.checkProfileStorageOwner(layoutValue, Secrets::OwnerMarker::logoutLayout);
    if (!markerHolds(layoutMarker, result)) return;

    adapters.events = RuntimeEventCAdapter::fromSink(platform.events);
    if (!adapters.events) return setStatus(result, OpenStatus::hostInvalid);
    adapters.protection.emplace(platform);

    const RuntimeCompositionRequest request{databasePath.text, std::string(profile)};
    const RuntimeCompositionPorts ports{&adapters.identity, &adapters.deviceIds, &adapters.secrets, &adapters.keys,
                                       &adapters.http,     &adapters.transport, &adapters.durable, &*adapters.events,
                                       &adapters.outboxIds, &*adapters.protection};
    CompositionOpenAnswer opened = SqliteProductRuntimeComposition::open(request, ports, kOpenAdmissionFirstContact);
    if (opened.code != CompositionOpenCode::opened || !opened.composition) {
        return setCompositionRefusal(result, opened);
    }
    handle->composition = std::move(opened.composition);
    if (claim.state == ProfileLogoutState::replaced &&
        !handle->composition->deviceEnrollmentCompleted(claim.replacementDeviceId)) {
        return setStatus(result, OpenStatus::internalFailure);
    }
    handle->lifecycleCommands = handle->composition->lifecycleCommands();
    if (!handle->lifecycleCommands) return setStatus(result, OpenStatus::internalFailure);
    // Only now, with everything open, are missing markers written: the profile is claimed.
    if (adapters.secrets.claimProfileStorageOwner(storageOwner, Secrets::OwnerMarker::storageOwner) !=
            Secrets::OwnerClaim::ours ||
        adapters.secrets.claimProfileStorageOwner(layoutValue, Secrets::OwnerMarker::logoutLayout) !=
            Secrets::OwnerClaim::ours) {
        return setStatus(result, OpenStatus::internalFailure);
    }
    *slot = handle.release();
    setStatus(result, OpenStatus::opened);
}

// The common open; `slot` is checked and cleared by the caller.
template <OpenResult Result>
std::uint32_t openRuntimeHandle(const VeskRuntimeHostV2* host, VeskRuntimeHandle** slot, Result* result,
                                const std::optional<IntentPair>& intent) noexcept {
    if (const EntryReturn checked = checkOpenResult(result); checked != EntryReturn::ran) return numberOf(checked);
    if (const EntryReturn checked = checkHostTables(host); checked != EntryReturn::ran) return numberOf(checked);
    if (slot == nullptr) return numberOf(EntryReturn::nullPointer);
    if (result->detail != 0) return numberOf(EntryReturn::reservedNotZero);
    writeResultHeader(*result, openResultVersion(*result));
    setStatus(*result, OpenStatus::hostInvalid);
    if (!requiredCallbacksPresent(*host)) return numberOf(EntryReturn::ran);
    if (const EntryReturn checked = checkReservedAndSink(*host); checked != EntryReturn::ran) return numberOf(checked);
    const std::optional<std::string_view> profile = validProfileName(host->profileName);
    if (!profile) return numberOf(EntryReturn::ran);
    try {
        openChecked(*host, *profile, intent, slot, *result);
    } catch (...) {
        setStatus(*result, OpenStatus::internalFailure);
    }
    return numberOf(EntryReturn::ran);
}

void closeHandle(VeskRuntimeHandle* handle) noexcept {
    drainCallSlots(*handle);
    delete handle;
}

// A sink for the profile runtime object, which never delivers events.
void discardEvent(void*, const VeskRuntimeEventV1*) {}

// Step 7 of open with options: opens a generation on the new handle under a call slot.
std::optional<RuntimeGeneration> openGenerationOn(VeskRuntimeHandle& handle) {
    const CallSlot slot(handle);
    if (!slot.held() || !handle.lifecycleCommands) return std::nullopt;
    const RuntimeOpenAnswer answer = handle.lifecycleCommands->openGeneration();
    if (openGenerationStatusOf(answer.code) != OpenGenerationStatus::opened || !answer.hasGeneration ||
        answer.generation == 0) {
        return std::nullopt;
    }
    return answer.generation;
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_open_v2(const VeskRuntimeHostV2* host, VeskRuntimeHandle** slot,
                                                     VeskRuntimeOpenResultV1* result) {
    if (slot != nullptr) *slot = nullptr;
    return openRuntimeHandle(host, slot, result, std::nullopt);
}

extern "C" std::uint32_t vesk_runtime_handle_open_v3(const VeskRuntimeHostV2* host, VeskRuntimeHandle** slot,
                                                     VeskRuntimeOpenResultV2* result) {
    if (slot != nullptr) *slot = nullptr;
    return openRuntimeHandle(host, slot, result, std::nullopt);
}

extern "C" std::uint32_t vesk_runtime_handle_open_with_options_v2(const VeskRuntimeHostV2* host,
                                                                  const VeskRuntimeOpenOptionsV1* options,
                                                                  const VeskRuntimeText* userId,
                                                                  VeskRuntimeProfileRuntime** slot,
                                                                  VeskRuntimeOpenResultV1* result) {
    if (slot == nullptr || result == nullptr) return numberOf(EntryReturn::nullPointer);
    if (const EntryReturn checked = checkOpenResult(result); checked != EntryReturn::ran) return numberOf(checked);
    if (const EntryReturn checked = checkStructHeader(host, kHostVersion); checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    if (const EntryReturn checked = checkStructHeader(options, kOptionsVersion); checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    if (result->detail != 0) return numberOf(EntryReturn::reservedNotZero);
    if (userId == nullptr) return numberOf(EntryReturn::nullPointer);
    writeResultHeader(*result, kOpenResultVersion);
    setStatus(*result, OpenStatus::hostInvalid);
    if (*slot != nullptr) return numberOf(EntryReturn::ran);
    const std::optional<std::string_view> logoutId = readTextView(options->logoutId, kOpenOptionIdBytes, kOpenOptionIdBytes);
    const std::optional<std::string_view> intentUser = readTextView(options->userId, kOpenOptionIdBytes, kOpenOptionIdBytes);
    const std::optional<std::string_view> bindUser = readTextView(userId, 1, kBindUserIdMaxBytes);
    if (!logoutId || !intentUser || !bindUser) return numberOf(EntryReturn::ran);
    try {
        auto object = std::make_unique<VeskRuntimeProfileRuntime>();
        object->userId = std::string(*intentUser);
        object->logoutId = std::string(*logoutId);
        VeskRuntimeHostV2 silent = *host;
        silent.platform.events.userData = nullptr;
        silent.platform.events.publish = &discardEvent;
        const std::uint32_t code =
            openRuntimeHandle(&silent, &object->handle, result, IntentPair{object->logoutId, object->userId});
        if (code != numberOf(EntryReturn::ran) || object->handle == nullptr) return code;
        // From here the object owns an open handle; any failure closes it.
        const auto fail = [&object, result] {
            closeHandle(object->handle);
            setStatus(*result, OpenStatus::internalFailure);
            return numberOf(EntryReturn::ran);
        };
        const std::optional<RuntimeGeneration> generation = openGenerationOn(*object->handle);
        if (!generation) return fail();
        object->generation = *generation;
        const BindOutcome bound = bindProfile(*object->handle, *generation, *bindUser, VESK_RUNTIME_CLIENT_WINDOWS);
        if (bound.status != BindStatus::bound) return fail();
        *slot = object.release();
        setStatus(*result, OpenStatus::opened);
    } catch (...) {
        setStatus(*result, OpenStatus::internalFailure);
    }
    return numberOf(EntryReturn::ran);
}

extern "C" std::uint32_t vesk_runtime_handle_close(VeskRuntimeHandle** slot) {
    if (slot == nullptr) return numberOf(EntryReturn::nullPointer);
    VeskRuntimeHandle* handle = *slot;
    if (handle == nullptr) return numberOf(EntryReturn::ran);
    drainCallSlots(*handle);
    *slot = nullptr;
    delete handle;
    return numberOf(EntryReturn::ran);
}

extern "C" std::uint32_t vesk_runtime_handle_destroy(VeskRuntimeProfileRuntime** slot) {
    if (slot == nullptr) return numberOf(EntryReturn::nullPointer);
    VeskRuntimeProfileRuntime* object = *slot;
    if (object != nullptr) {
        if (object->handle != nullptr) closeHandle(object->handle);
        delete object;
    }
    *slot = nullptr;
    return numberOf(EntryReturn::ran);
}
