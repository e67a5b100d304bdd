/*
 * Answers the runtime's host callbacks for one profile by forwarding them to the logout layout,
 * the secret store and the event hub. The tables carry plain function pointers plus a context
 * pointer, and each callback casts that context back to the binding before it uses it. The factory
 * validates the profile name and opens the secret store before it hands a binding out, so
 * callbacks can rely on both. Values leave through one shared copy step that reports the needed
 * length, which lets the runtime ask for a size first and call again with a buffer.
 */
#include "kit/runtime/platform_binding.h"

#include "kit/numbers.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"
#include "kit/wipe_bytes.h"

#include "windows/host_callback_answer.h"
#include "windows/logout_layout.h"
#include "windows/profile_name.h"
#include "windows/runtime_secret_store.h"

#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::kit {
namespace {

using windows_platform::HostCallbackAnswer;

// The host, the platform table inside it and the event sink inside that each have their own
// header, hence separate versions.
constexpr std::uint32_t kHostVersion = 2;
constexpr std::uint32_t kPlatformVersion = 1;
constexpr std::uint32_t kEventSinkVersion = 1;
constexpr std::uint32_t kLogoutHostVersion = 1;
// Argument bounds of the callbacks, in bytes.
constexpr std::uint64_t kMaxProtectedPathBytes = 32768;
constexpr std::uint64_t kMaxSecretNameBytes = 1024;
constexpr std::uint64_t kMaxSecretValueBytes = 2147483647;

constexpr std::int32_t kSuccess = VESK_RUNTIME_HOST_SUCCESS;
constexpr std::int32_t kBufferTooSmall = VESK_RUNTIME_HOST_BUFFER_TOO_SMALL;
constexpr std::int32_t kFailure = VESK_RUNTIME_HOST_FAILURE;
constexpr std::int32_t kInvalidArgument = VESK_RUNTIME_HOST_INVALID_ARGUMENT;

// The enumerator's number is returned unchanged, so HostCallbackAnswer must stay numbered like the
// host codes of the C header.
std::int32_t codeOf(HostCallbackAnswer answer) noexcept {
    return numberOf(answer);
}

// Borrows the array's bytes, so the view must not outlive it.
std::string_view platformBytesView(const QByteArray& bytes) noexcept {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A required view of 1..max bytes, or nothing.
std::optional<std::string_view> boundedView(const VeskRuntimeText* view, std::uint64_t max) noexcept {
    // The length is bounded as a 64-bit number before it is narrowed to size_t.
    if (view == nullptr || view->data == nullptr || view->length == 0 || view->length > max) return std::nullopt;
    return std::string_view(view->data, static_cast<std::size_t>(view->length));
}

std::span<const std::uint8_t> nameBytes(std::string_view name) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()};
}

// A null data pointer is still usable: it is how a caller asks for the length alone.
bool usableBuffer(const VeskRuntimeHostBuffer* buffer) noexcept {
    return buffer != nullptr && buffer->length != nullptr;
}

// Steps 4 to 6 of the string protocol: the length, then 3 or the copy.
std::int32_t copyOut(const void* bytes, std::size_t length, VeskRuntimeHostBuffer& buffer) noexcept {
    *buffer.length = length;
    // The length is already written at this point, so the caller learns the size it needs. For a
    // text of 40 bytes a capacity of 16 answers 3 with length 40 and copies nothing; a capacity of
    // 40 gets the copy.
    if (buffer.data == nullptr || buffer.capacity < length) return kBufferTooSmall;
    if (length != 0) std::memcpy(buffer.data, bytes, length);
    return kSuccess;
}

// The string protocol over a text the binding works out.
template <typename Work>
std::int32_t answerValue(void* userData, VeskRuntimeHostBuffer* buffer, Work work) noexcept {
    // The function is noexcept, so an exception that passed the catch would end the process.
    // Building the string can throw, for instance when memory runs out.
    try {
        if (userData == nullptr || !usableBuffer(buffer)) return kInvalidArgument;
        // The text is worked out anew on each call, so a size query followed by a copy runs the
        // work twice.
        const std::string text = work(*static_cast<const PlatformBinding*>(userData));
        if (text.empty()) return kFailure;
        return copyOut(text.data(), text.size(), *buffer);
    } catch (...) {
        return kFailure;
    }
}

std::int32_t databasePath(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer) {
    return answerValue(userData, buffer, [](const PlatformBinding& binding) {
        return binding.layout().runtimeDatabasePath(platformBytesView(binding.profile()));
    });
}

std::int32_t storageLabel(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer) {
    return answerValue(userData, buffer,
                       [](const PlatformBinding& binding) { return std::string(binding.layout().scopeLabel()); });
}

// Serves both the host table and the logout-journal table, which is why both must pass a
// PlatformBinding as context.
std::int32_t logoutDirectory(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer) {
    return answerValue(userData, buffer, [](const PlatformBinding& binding) {
        return binding.layout().logoutDirectory(platformBytesView(binding.profile()));
    });
}

std::int32_t protectPath(void* userData, const VeskRuntimeText* path, std::uint32_t mode) {
    try {
        const std::optional<std::string_view> target = boundedView(path, kMaxProtectedPathBytes);
        if (userData == nullptr || !target) return kInvalidArgument;
        const auto& binding = *static_cast<const PlatformBinding*>(userData);
        // The path comes from the runtime while the profile comes from the binding; the layout
        // receives both, with the mode passed through uninterpreted.
        return codeOf(binding.layout().prepareProfileDirectory(platformBytesView(binding.profile()), *target, mode));
    } catch (...) {
        return kFailure;
    }
}

// The unnamed text argument is ignored: which profile gets claimed depends on the binding alone.
std::int32_t protectOwnerLock(void* userData, const VeskRuntimeText*, std::uint32_t mode) {
    try {
        if (userData == nullptr) return kInvalidArgument;
        const auto& binding = *static_cast<const PlatformBinding*>(userData);
        return codeOf(binding.layout().claimProfileOwner(platformBytesView(binding.profile()), mode));
    } catch (...) {
        return kFailure;
    }
}

// Overwrites the loaded secret on every way out, an exception included.
struct WipedSecret {
    std::vector<std::uint8_t> bytes;
    ~WipedSecret() { wipeBytes(bytes); }
};

std::int32_t readSecret(void* userData, const VeskRuntimeText* name, VeskRuntimeHostBuffer* buffer) {
    try {
        if (userData == nullptr || !usableBuffer(buffer)) return kInvalidArgument;
        const std::optional<std::string_view> secretName = boundedView(name, kMaxSecretNameBytes);
        if (!secretName) return kInvalidArgument;
        const auto& binding = *static_cast<const PlatformBinding*>(userData);
        // Declared before the load so that its destructor also covers a load that fails or throws
        // after filling some bytes.
        WipedSecret secret;
        const HostCallbackAnswer loaded = binding.secrets().load(nameBytes(*secretName), secret.bytes);
        // Returns before the length is touched, so on a missing secret the caller must go by the
        // code and not by the length.
        if (loaded != HostCallbackAnswer::success) return codeOf(loaded);
        // A stored but empty secret is a success even with a null data pointer. The copy step
        // would answer 3 there and ask for a larger buffer that is not needed.
        if (secret.bytes.empty()) {
            *buffer->length = 0;
            return kSuccess;
        }
        return copyOut(secret.bytes.data(), secret.bytes.size(), *buffer);
    } catch (...) {
        return kFailure;
    }
}

std::int32_t writeSecret(void* userData, const VeskRuntimeText* name, const VeskRuntimeBytes* value,
                         std::uint32_t mode) {
    try {
        const std::optional<std::string_view> secretName = boundedView(name, kMaxSecretNameBytes);
        if (userData == nullptr || !secretName || value == nullptr) return kInvalidArgument;
        // An empty value may come with a null pointer; a non-empty one needs a pointer and at most
        // 2147483647 bytes.
        if (value->length != 0 && (value->data == nullptr || value->length > kMaxSecretValueBytes)) {
            return kInvalidArgument;
        }
        const auto& binding = *static_cast<const PlatformBinding*>(userData);
        return codeOf(binding.secrets().put(nameBytes(*secretName), value->data,
                                            static_cast<std::size_t>(value->length), mode));
    } catch (...) {
        return kFailure;
    }
}

void publish(void* userData, const VeskRuntimeEventV1* event) {
    if (userData == nullptr) return;
    // The cast keeps the binding mutable, unlike in the other callbacks, because delivery needs
    // the non-const hub.
    deliverRuntimeEvent(static_cast<PlatformBinding*>(userData)->hub(), event);
}

}  // namespace

PlatformBinding::PlatformBinding(windows_platform::LogoutLayout* layout, QByteArray profile)
    : layout_(layout), profile_(std::move(profile)) {}

// Defined here and not in the header, where RuntimeSecretStore is only declared: deleting it
// through unique_ptr needs the complete type.
PlatformBinding::~PlatformBinding() = default;

VeskRuntimeHostV2 PlatformBinding::fillHostCallbacks(std::uint32_t ownerLockWaitMs) const noexcept {
    // The C tables take a mutable void pointer, and publish uses it to reach the hub. Dropping
    // const is valid because the factory creates the binding as a non-const object.
    void* context = const_cast<PlatformBinding*>(this);
    VeskRuntimeHostV2 host = runtime_call::framed<VeskRuntimeHostV2>(kHostVersion);
    host.profileName = runtimeTextView(profile_);
    VeskRuntimePlatformV1& platform = host.platform;
    // The framing above covers the outer host struct; this nested table needs its own header
    // filled in, as does the event sink below.
    runtime_call::fillHeader(platform, kPlatformVersion);
    platform.userData = context;
    platform.databasePath = &databasePath;
    platform.protectPath = &protectPath;
    platform.readSecret = &readSecret;
    platform.writeSecret = &writeSecret;
    runtime_call::fillHeader(platform.events, kEventSinkVersion);
    // The sink has a context field of its own; without it publish would receive no binding and
    // drop the event.
    platform.events.userData = context;
    platform.events.publish = &publish;
    platform.storageLabel = &storageLabel;
    host.logoutDirectory = &logoutDirectory;
    host.protectOwnerLock = &protectOwnerLock;
    host.ownerLockWaitMilliseconds = ownerLockWaitMs;
    return host;
}

VeskRuntimeLogoutHostV1 PlatformBinding::fillLogoutHostCallbacks() const noexcept {
    VeskRuntimeLogoutHostV1 host = runtime_call::framed<VeskRuntimeLogoutHostV1>(kLogoutHostVersion);
    host.profile = runtimeTextView(profile_);
    host.userData = const_cast<PlatformBinding*>(this);
    host.logoutDirectory = &logoutDirectory;
    // The same claim callback as the host table's protectOwnerLock, under another field name.
    host.protect = &protectOwnerLock;
    return host;
}

std::unique_ptr<PlatformBinding> makePlatformBinding(windows_platform::LogoutLayout* layout,
                                                     const QByteArray& secretsRoot, const QByteArray& profile) {
    // The name is checked before it is used to open the store.
    if (layout == nullptr || !windows_platform::isValidProfileName(platformBytesView(profile))) return nullptr;
    // The constructor is private and open to this friend only, so std::make_unique could not call
    // it.
    std::unique_ptr<PlatformBinding> binding(new PlatformBinding(layout, profile));
    binding->secrets_ =
        windows_platform::RuntimeSecretStore::open(platformBytesView(secretsRoot), platformBytesView(profile));
    // secrets() dereferences the pointer without a test, so a binding without a store must never
    // be handed out; the half-built one is destroyed here.
    if (!binding->secrets_) return nullptr;
    return binding;
}

}  // namespace vesk::kit
