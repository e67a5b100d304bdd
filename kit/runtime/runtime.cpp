/*
 * Opens the local runtime, keeps its generation and tears it down again. openRuntime builds the
 * facade around a platform binding, opens the handle and installs the attachment storage;
 * openGeneration then obtains the number that checkGeneration compares with each caller's.
 * bindProfile shows the usual shape of a call: check, fill a framed request, call through the
 * entry table, then judge return code, status and detail in that order. Handle, generation,
 * binding and storage are shared state, and the destructor releases them in a fixed order.
 */
#include "kit/runtime/runtime.h"

#include "kit/limits.h"
#include "kit/runtime/attachment_store_bridge.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

#include "windows/attachment_storage.h"
#include "windows/logout_layout.h"
#include "windows/profile_name.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::kit {
namespace {

using namespace runtime_call;

// Each C struct has its own version, which need not match the number of its entry: openV3 fills a
// version 2 result.
constexpr std::uint32_t kOpenResultVersion = 2;
constexpr std::uint32_t kInstallResultVersion = 1;
constexpr std::uint32_t kOpenGenerationResultVersion = 1;
constexpr std::uint32_t kStopGenerationRequestVersion = 1;
constexpr std::uint32_t kStopGenerationResultVersion = 1;
constexpr std::uint32_t kBindRequestVersion = 2;
constexpr std::uint32_t kBindResultVersion = 1;
constexpr std::uint32_t kStorageFailureResultVersion = 1;
// The open's refusals that carry meaning; any other status but OPENED is a malformed answer.
constexpr std::uint32_t kFirstOpenRefusal = VESK_RUNTIME_OPEN_HOST_INVALID;
constexpr std::uint32_t kLastOpenRefusal = VESK_RUNTIME_OPEN_LOGOUT_LOCK_FAILED;

// Borrows the bytes; the view is valid only while the array lives unchanged.
std::string_view profileBytesView(const QByteArray& bytes) noexcept {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

OpenRuntimeResult openFailure(RuntimeFailure failure) {
    return OpenRuntimeResult{nullptr, failure, {}};
}

// The label's UTF-8 bytes when it is valid UTF-16 of 1..kMaxClientLabelBytes bytes without NUL.
std::optional<QByteArray> clientLabelBytes(const QString& label) {
    // Checked before the conversion, because toUtf8 replaces a lone surrogate and the damaged
    // label would then pass.
    if (!isValidUtf16(label)) return std::nullopt;
    QByteArray bytes = label.toUtf8();
    // The limit counts UTF-8 bytes, not characters: a label of ten é takes 20.
    if (bytes.isEmpty() || bytes.size() > kMaxClientLabelBytes || bytes.contains('\0')) return std::nullopt;
    return bytes;
}

}  // namespace

Runtime::Runtime(std::unique_ptr<PlatformBinding> binding, const RuntimeEntries& entries)
    : binding_(std::move(binding)), entries_(entries) {
    // Forwards signal to signal, so listeners connect to the facade and need not know the hub
    // inside the binding.
    connect(&binding_->hub(), &RuntimeEventHub::runtimeEvent, this, &Runtime::runtimeEvent);
}

Runtime::~Runtime() {
    if (handle_ != nullptr) {
        // The facade's number becomes 0 before the stop, while the local copy still names the
        // generation to be stopped.
        const std::uint64_t generation = std::exchange(generation_, 0);
        binding_->hub().clearGeneration();
        // A facade whose openGeneration never succeeded has nothing to stop, but its handle still
        // has to be closed.
        if (generation != 0) {
            auto request = framed<VeskRuntimeStopGenerationRequestV1>(kStopGenerationRequestVersion);
            request.generation = generation;
            auto result = framed<VeskRuntimeStopGenerationResultV1>(kStopGenerationResultVersion);
            entries_.stopGenerationV1(handle_, &request, &result);  // the answer does not change the teardown
        }
        entries_.close(&handle_);
    }
    // Also runs when the open failed and there is no handle. The explicit resets keep the order
    // storage, then binding, independent of how the members are declared.
    attachmentStorage_.reset();
    binding_.reset();
}

OpenRuntimeResult openRuntime(windows_platform::LogoutLayout* layout, const QByteArray& secretsRoot,
                              const QByteArray& profile, std::uint32_t ownerLockWaitMs,
                              const RuntimeEntries& entries) {
    if (!windows_platform::isValidProfileName(profileBytesView(profile)) || ownerLockWaitMs > kMaxOwnerLockWaitMs) {
        return openFailure(invalidInput());
    }
    const RuntimeFailure unavailable = runtimeFailure(RuntimeFailureKind::PlatformUnavailable);
    std::unique_ptr<PlatformBinding> binding = makePlatformBinding(layout, secretsRoot, profile);
    if (!binding || layout->runtimeDatabasePath(profileBytesView(profile)).empty()) return openFailure(unavailable);

    // From here on a failure destroys the half-made facade, which closes whatever it opened.
    std::unique_ptr<Runtime> runtime(new Runtime(std::move(binding), entries));
    // Taken from the facade, since the local binding pointer was moved away above.
    const VeskRuntimeHostV2 host = runtime->binding_->fillHostCallbacks(ownerLockWaitMs);
    auto opened = framed<VeskRuntimeOpenResultV2>(kOpenResultVersion);
    // The entry writes the handle straight into the facade, so each later return closes it through
    // the destructor.
    if (const auto failure = returnFailure(runtime->entries_.openV3(&host, &runtime->handle_, &opened))) {
        return openFailure(*failure);
    }
    if (opened.status != VESK_RUNTIME_OPEN_OPENED) {
        // A status inside the refusal range is OpenRefused with the runtime's code and detail; a
        // status outside it is a malformed answer. The reason text is attached in both cases.
        OpenRuntimeResult refused = openFailure(
            statusWithin(opened.status, kFirstOpenRefusal, kLastOpenRefusal)
                ? runtimeFailure(RuntimeFailureKind::OpenRefused, codeOf(opened.status), opened.detail)
                : malformedAnswer(opened.status));
        // The runtime's length is capped at the array's size, so a larger number cannot lead the
        // read past the reason field.
        const std::size_t length = std::min<std::size_t>(opened.reasonLength, sizeof opened.reason);
        refused.refusalReason = QString::fromUtf8(opened.reason, static_cast<qsizetype>(length));
        return refused;
    }
    // OPENED without a handle contradicts itself, and the calls below need the handle.
    if (runtime->handle_ == nullptr) return openFailure(malformedAnswer());

    // Stored in the facade before the install, because the callbacks get a pointer to it: if the
    // install fails, the destructor closes the handle before it frees the storage.
    runtime->attachmentStorage_ =
        windows_platform::AttachmentStorage::open(layout->profilePath(profileBytesView(profile)));
    if (!runtime->attachmentStorage_) return openFailure(unavailable);
    const VeskRuntimeInstallAttachmentStorageRequestV3 install =
        fillAttachmentStorageCallbacks(runtime->attachmentStorage_.get());
    auto installed = framed<VeskRuntimeInstallAttachmentStorageResultV1>(kInstallResultVersion);
    if (const auto failure =
            returnFailure(runtime->entries_.installAttachmentStorageV3(runtime->handle_, &install, &installed))) {
        return openFailure(*failure);
    }
    if (installed.status != VESK_RUNTIME_ATTACHMENT_STORAGE_INSTALLED) {
        return openFailure(unexpectedStatus(installed.status));
    }
    return OpenRuntimeResult{std::move(runtime), std::nullopt, {}};
}

std::optional<RuntimeFailure> Runtime::checkGeneration(RuntimeGeneration generation) const noexcept {
    if (handle_ == nullptr) return noRuntime();
    // The test for 0 is needed on its own: without it a default RuntimeGeneration, whose value is
    // 0, would match a facade that has no generation.
    if (generation_ == 0 || generation.value != generation_) return staleGeneration();
    return std::nullopt;
}

std::optional<RuntimeFailure> Runtime::openGeneration(std::uint64_t& generation) {
    if (handle_ == nullptr) return noRuntime();
    auto result = framed<VeskRuntimeOpenGenerationResultV1>(kOpenGenerationResultVersion);
    if (const auto failure = returnFailure(entries_.openGenerationV1(handle_, &result))) return failure;
    // ALREADY_OPEN counts as success, so a repeated call simply answers the number the runtime
    // reports.
    if (result.status != VESK_RUNTIME_OPEN_GENERATION_OPENED &&
        result.status != VESK_RUNTIME_OPEN_GENERATION_ALREADY_OPEN) {
        return unexpectedStatus(result.status);
    }
    // 0 stands for no generation throughout the facade, so it cannot be accepted as one.
    if (result.generation == 0) return malformedAnswer();
    // Reached only after every check: on a failure the facade, the hub and the caller's variable
    // keep their values. Facade and hub must change together.
    generation_ = result.generation;
    binding_->hub().setGeneration(generation_);
    generation = generation_;
    return std::nullopt;
}

QString Runtime::takeStorageFailure() {
    if (handle_ == nullptr) return {};
    auto result = framed<VeskRuntimeStorageFailureResultV1>(kStorageFailureResultVersion);
    if (returnFailure(entries_.takeStorageFailureV1(handle_, &result))) return {};
    if (result.status != VESK_RUNTIME_STORAGE_FAILURE_TAKEN) return {};
    // Capped like the open's reason, so an overlong length reads no further than the array.
    const std::size_t length = std::min<std::size_t>(result.reasonLength, sizeof result.reason);
    return QString::fromUtf8(result.reason, static_cast<qsizetype>(length));
}

const QByteArray& Runtime::localUserId() const noexcept {
    // The reference points into the binding and is valid only as long as the facade.
    return binding_->profile();
}

std::optional<RuntimeFailure> Runtime::bindProfile(const QString& clientLabel, RuntimeGeneration generation,
                                                   DeviceIdentityState& identityState) {
    if (const auto failure = checkGeneration(generation)) return failure;
    if (!clientLabelBytes(clientLabel)) return invalidInput();

    auto request = framed<VeskRuntimeBindProfileRequestV2>(kBindRequestVersion);
    request.generation = generation.value;
    // Needs no RequestTexts: the view points at the binding's own profile bytes, which outlive
    // this call.
    request.userId = runtimeTextView(localUserId());
    request.clientKind = VESK_RUNTIME_CLIENT_WINDOWS;
    auto result = framed<VeskRuntimeBindProfileResultV1>(kBindResultVersion);
    if (const auto failure = returnFailure(entries_.bindProfileV2(handle_, &request, &result))) return failure;
    // The runtime can find the generation stale although the check above passed; the caller gets
    // the same failure either way.
    if (result.status == VESK_RUNTIME_BIND_STALE_GENERATION) return staleGeneration();
    if (result.status != VESK_RUNTIME_BIND_BOUND) return unexpectedStatus(result.status);
    if (result.reserved2 != 0) return malformedAnswer();
    // The detail is read only for a bound profile. identityState is written just in the two known
    // cases and stays untouched on every failure.
    switch (result.detail) {
        case VESK_RUNTIME_BIND_IDENTITY_CREATED: identityState = DeviceIdentityState::Created; return std::nullopt;
        case VESK_RUNTIME_BIND_IDENTITY_PRESENT: identityState = DeviceIdentityState::Existed; return std::nullopt;
        default: return malformedAnswer();
    }
}

}  // namespace vesk::kit
