// The device identity read of the runtime facade, the first step of a live ordered logout: it
// records this device in the logout journal and answers the logout transcript.
//
// The read retires the runtime generation for good: the runtime refuses every operation of it and
// every new generation afterwards. So once the call has passed its own checks the facade forgets
// its generation (and the hub stops emitting events) before calling the entry, whether the read
// then succeeds or fails: every later call answers StaleGeneration and openGeneration is refused
// by the runtime. A session whose logout has begun never uses this runtime again.
#include "kit/auth/logout_transcript.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

#include <utility>

namespace vesk::kit {
namespace {

using namespace runtime_call;

constexpr std::uint32_t kDeviceIdentityVersion = 1;

}  // namespace

RuntimeResult<LogoutTranscript> Runtime::deviceIdentity(const QString& userId) {
    using Result = RuntimeResult<LogoutTranscript>;
    if (handle_ == nullptr) return Result::failed(noRuntime());
    const QByteArray user = userId.toUtf8();
    if (generation_ == 0 || !isValidUtf16(userId) || user != localUserId()) return Result::failed(invalidInput());

    binding_->hub().clearGeneration();
    const std::uint64_t retired = std::exchange(generation_, 0);

    auto request = framed<VeskRuntimeReadDeviceIdentityRequestV1>(kDeviceIdentityVersion);
    request.generation = retired;
    request.userId = runtimeTextView(user);
    auto result = framed<VeskRuntimeReadDeviceIdentityResultV1>(kDeviceIdentityVersion);
    const std::uint32_t returned = entries_.readDeviceIdentityV1(handle_, &request, &result);
    std::optional<LogoutTranscript> transcript;
    if (returned == VESK_RUNTIME_RETURN_RAN && result.status == VESK_RUNTIME_DEVICE_IDENTITY_RECORDED) {
        transcript = readLogoutTranscript(result);
    }
    wipeField(result.receiptSecret);
    if (returned != VESK_RUNTIME_RETURN_RAN || result.status != VESK_RUNTIME_DEVICE_IDENTITY_RECORDED) {
        return Result::failed(refused(result.status));
    }
    if (!transcript) return Result::failed(malformedAnswer());
    return Result::success(std::move(*transcript));
}

}  // namespace vesk::kit
