// The bind entry (frame: handle, slot, request, result) and the bind it shares with the open with
// options.
#include "handle/bind_profile.h"

#include "core/enum_number.h"
#include "handle/c_views.h"
#include "handle/entry_frame.h"
#include "handle/handle_limits.h"

#include <mutex>

namespace vesk::runtime {
namespace {

// Request and result are versioned apart: this entry takes the second request layout and still
// answers with the first result layout.
constexpr std::uint32_t kBindRequestVersion = 2;
constexpr std::uint32_t kBindResultVersion = 1;

// Keeps the cases that statusOf merges: created and existing are both bound, but differ in detail.
// A value outside the enumeration ends as invalidInput.
BindDetail detailOf(DeviceIdentityResolutionStatus status) {
    switch (status) {
        case DeviceIdentityResolutionStatus::created: return BindDetail::identityCreated;
        case DeviceIdentityResolutionStatus::existing: return BindDetail::identityPresent;
        case DeviceIdentityResolutionStatus::staleGeneration: return BindDetail::staleGeneration;
        case DeviceIdentityResolutionStatus::idGenerationFailed: return BindDetail::idGenerationFailed;
        case DeviceIdentityResolutionStatus::saveFailed: return BindDetail::saveFailed;
        case DeviceIdentityResolutionStatus::invalidInput: break;
    }
    return BindDetail::invalidInput;
}

// The coarse answer: idGenerationFailed, saveFailed and invalidInput all become failed, and the
// detail tells them apart.
BindStatus statusOf(DeviceIdentityResolutionStatus status) {
    switch (status) {
        case DeviceIdentityResolutionStatus::created:
        case DeviceIdentityResolutionStatus::existing: return BindStatus::bound;
        case DeviceIdentityResolutionStatus::staleGeneration: return BindStatus::staleGeneration;
        default: return BindStatus::failed;
    }
}

// The predicate accepts a request only while its reserved field is zero, which keeps that field
// free for a later meaning.
constexpr RequestFrame<VeskRuntimeBindProfileRequestV2> kBindRequestFrame{
    kBindRequestVersion, [](const VeskRuntimeBindProfileRequestV2& request) noexcept { return request.reserved2 == 0; }};
// The entry's body writes no status for a refused user id; the failed named here stands for that
// case.
constexpr ResultFrame<VeskRuntimeBindProfileResultV1> kBindResultFrame{
    kBindResultVersion, &VeskRuntimeBindProfileResultV1::status, numberOf(BindStatus::failed)};

}  // namespace

// An unlisted kind is not refused: the bind goes on with kUnknown.
ClientKind clientKindOfBind(std::uint32_t requested) noexcept {
    switch (requested) {
        case VESK_RUNTIME_CLIENT_IOS: return ClientKind::kIos;
        case VESK_RUNTIME_CLIENT_ANDROID: return ClientKind::kAndroid;
        case VESK_RUNTIME_CLIENT_WINDOWS: return ClientKind::kWindows;
        default: return ClientKind::kUnknown;
    }
}

BindOutcome bindProfile(VeskRuntimeHandle& handle, std::uint64_t generation, std::string_view userId,
                        std::uint32_t requestedKind) {
    const ClientKind kind = clientKindOfBind(requestedKind);
    const std::lock_guard identity(handle.identityMutex);
    // Checked under the mutex. Without a composition the default outcome is returned, failed with
    // invalidInput, and no identity is touched.
    if (!handle.composition) return {};
    const DeviceIdentityResolution resolution =
        handle.composition->accountFacade().ensureDeviceIdentity(kind, userId, generation);
    // Both parts come from one resolution, so they agree: existing gives bound with
    // identityPresent, saveFailed gives failed with saveFailed.
    return {statusOf(resolution.status), detailOf(resolution.status)};
}

}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_bind_profile_v2(VeskRuntimeHandle* handle,
                                                             const VeskRuntimeBindProfileRequestV2* request,
                                                             VeskRuntimeBindProfileResultV1* result) {
    return runHandleEntry(handle, request, kBindRequestFrame, result, kBindResultFrame,
                          [handle, request](VeskRuntimeBindProfileResultV1& out) {
                              // Set before the user id is read, because the early return below
                              // leaves the detail untouched.
                              out.detail = numberOf(BindDetail::invalidInput);
                              const std::optional<std::string_view> userId =
                                  readTextView(request->userId, 1, kBindUserIdMaxBytes);
                              // A null, empty or over-long user id, or one holding a NUL, ends
                              // here. The entry still counts as run; the refusal shows in the
                              // result alone.
                              if (!userId) return EntryReturn::ran;
                              const BindOutcome outcome =
                                  bindProfile(*handle, request->generation, *userId, request->clientKind);
                              out.status = numberOf(outcome.status);
                              out.detail = numberOf(outcome.detail);
                              return EntryReturn::ran;
                          });
}
