// The device enrolment entries: load (read or, the first time, store the plain intent and copy its
// request body out), complete (record the service's verdict), complete on the profile runtime
// object, and the body copy, which takes no handle.
//
// Order of every handle entry: null handle 1, slot 6, request and result checks 1 to 4, the result
// written with its invalid status (5), then, under the handle's identityMutex, the views and
// fields; a field that fails its rule ends the call with return 0 and status 5 and never reaches
// the runtime. An exception is caught in the entry: load answers FAILED, completion STORE_FAILED.
// A device id or body that does not fit its fixed field is never cut: the load answers FAILED and
// copies nothing.
//
// Lock order: the slot (callMutex only while taking and giving it back), identityMutex, then the
// operation's lease and the store.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "core/text_values.h"
#include "handle/c_views.h"
#include "handle/entry_frame.h"
#include "handle/enrollment_status.h"
#include "handle/runtime_handle.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime {
namespace {

using LoadRequest = VeskRuntimeLoadDeviceEnrollmentRequestV2;
using LoadEnrollmentResult = VeskRuntimeLoadDeviceEnrollmentResultV2;
using CompleteRequest = VeskRuntimeCompleteDeviceEnrollmentRequestV3;
using CompleteResult = VeskRuntimeCompleteDeviceEnrollmentResultV3;

constexpr std::uint32_t kLoadEnrollmentVersion = 2;
constexpr std::uint32_t kCompleteVersion = 3;

constexpr RequestFrame<LoadRequest> kLoadEnrollmentRequestFrame{kLoadEnrollmentVersion};
constexpr ResultFrame<LoadEnrollmentResult> kLoadEnrollmentResultFrame{
    kLoadEnrollmentVersion, &LoadEnrollmentResult::status, numberOf(LoadEnrollmentStatus::invalidRequest)};
constexpr RequestFrame<CompleteRequest> kCompleteEnrollmentRequestFrame{kCompleteVersion};
constexpr ResultFrame<CompleteResult> kCompleteEnrollmentResultFrame{kCompleteVersion, &CompleteResult::status,
                                                                     numberOf(CompleteEnrollmentStatus::invalid)};

// The load's answer into the written result: FAILED, with nothing copied, for a device id or body
// too long for its field, a negative revision, and a READY answer without a revision or for
// another generation.
void writeLoadAnswer(const EnrollmentPreparation& answer, std::uint64_t generation, LoadEnrollmentResult& out) {
    LoadEnrollmentStatus status = loadStatusOf(answer.kind);
    const bool fits = answer.deviceId.size() <= sizeof out.deviceId && answer.requestBody.size() <= sizeof out.requestBody &&
                      answer.revision >= 0;
    const bool readyHolds = status != LoadEnrollmentStatus::ready || (answer.revision != 0 && answer.generation == generation);
    if (!fits || !readyHolds) status = LoadEnrollmentStatus::failed;
    out.status = numberOf(status);
    if (status == LoadEnrollmentStatus::failed) return;
    out.generation = answer.generation;
    out.revision = static_cast<std::uint64_t>(answer.revision);
    out.deviceIdLength = static_cast<std::uint32_t>(answer.deviceId.size());
    out.requestBodyLength = static_cast<std::uint32_t>(answer.requestBody.size());
    if (!answer.deviceId.empty()) std::memcpy(out.deviceId, answer.deviceId.data(), answer.deviceId.size());
    if (!answer.requestBody.empty()) std::memcpy(out.requestBody, answer.requestBody.data(), answer.requestBody.size());
}

// The completion request in the runtime's form; none when a field fails its rule.
std::optional<EnrollmentCompletionRequest> completionOf(const CompleteRequest& request) {
    const std::optional<std::string_view> accountId =
        readTextView(request.accountId, 1, VESK_RUNTIME_ENROLLMENT_ACCOUNT_ID_MAX);
    const std::optional<std::string_view> deviceId =
        readTextView(request.deviceId, 1, VESK_RUNTIME_ENROLLMENT_DEVICE_ID_MAX);
    const std::optional<std::string_view> body =
        readTextView(request.requestBody, 1, VESK_RUNTIME_ENROLLMENT_REQUEST_BODY_MAX);
    std::optional<std::string> serverDeviceId;
    const bool serverDeviceIdHolds = readOptionalTextView(request.serverDeviceId.data, request.serverDeviceId.length,
                                                          VESK_RUNTIME_ENROLLMENT_DEVICE_ID_MAX, serverDeviceId);
    if (!accountId || !deviceId || !body || !serverDeviceIdHolds ||
        request.outcome < VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED ||
        request.outcome > VESK_RUNTIME_ENROLLMENT_OUTCOME_REJECTED_PERMANENTLY ||
        request.errorCode >= VESK_RUNTIME_ENROLLMENT_ERROR_COUNT ||
        request.revision > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    EnrollmentCompletionRequest completion;
    completion.accountId = std::string(*accountId);
    completion.deviceId = std::string(*deviceId);
    completion.requestBody = std::string(*body);
    completion.serverOutcome = request.outcome - 1;
    completion.serverDeviceId = serverDeviceId.value_or(std::string());
    completion.errorCode = request.errorCode;
    completion.generation = request.generation;
    completion.revision = static_cast<std::int64_t>(request.revision);
    return completion;
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_load_device_enrollment_v2(VeskRuntimeHandle* handle,
                                                                       const LoadRequest* request,
                                                                       LoadEnrollmentResult* result) {
    return runHandleEntry(
        handle, request, kLoadEnrollmentRequestFrame, result, kLoadEnrollmentResultFrame,
        [handle, request](LoadEnrollmentResult& out) {
            try {
                const std::lock_guard identity(handle->identityMutex);
                const std::optional<std::string_view> accountId =
                    readTextView(request->accountId, 1, VESK_RUNTIME_ENROLLMENT_ACCOUNT_ID_MAX);
                if (!accountId) return EntryReturn::ran;
                out.status = numberOf(LoadEnrollmentStatus::failed);
                if (!handle->composition) return EntryReturn::ran;
                writeLoadAnswer(
                    handle->composition->accountFacade().loadDeviceEnrollment(*accountId, request->generation),
                    request->generation, out);
            } catch (...) {
                writeResultHeader(out, kLoadEnrollmentVersion);
                out.status = numberOf(LoadEnrollmentStatus::failed);
            }
            return EntryReturn::ran;
        });
}

extern "C" std::uint32_t vesk_runtime_handle_complete_device_enrollment_v3(VeskRuntimeHandle* handle,
                                                                           const CompleteRequest* request,
                                                                           CompleteResult* result) {
    return runHandleEntry(
        handle, request, kCompleteEnrollmentRequestFrame, result, kCompleteEnrollmentResultFrame,
        [handle, request](CompleteResult& out) {
            // A revision of 0 names no intent: nothing is locked or read.
            if (request->revision == 0) return EntryReturn::ran;
            try {
                const std::lock_guard identity(handle->identityMutex);
                const std::optional<EnrollmentCompletionRequest> completion = completionOf(*request);
                if (!completion) return EntryReturn::ran;
                out.status = numberOf(CompleteEnrollmentStatus::storeFailed);
                if (!handle->composition) return EntryReturn::ran;
                // The reason text stays inside: the status is the whole answer.
                out.status = numberOf(
                    completeStatusOf(handle->composition->accountFacade().completeDeviceEnrollment(*completion).status));
            } catch (...) {
                out.status = numberOf(CompleteEnrollmentStatus::storeFailed);
            }
            return EntryReturn::ran;
        });
}

// The object supplies the generation; the account must be the profile the handle was opened for.
extern "C" std::uint32_t vesk_runtime_handle_complete_profile_enrollment_v3(VeskRuntimeProfileRuntime* runtime,
                                                                            const CompleteRequest* request,
                                                                            CompleteResult* result) {
    if (runtime == nullptr || request == nullptr) return numberOf(EntryReturn::nullPointer);
    EntryReturn checked = checkStructHeader(request, kCompleteVersion);
    if (checked == EntryReturn::ran) checked = checkStructHeader(result, kCompleteVersion);
    if (checked == EntryReturn::ran && result->reserved2 != 0) checked = EntryReturn::reservedNotZero;
    if (checked != EntryReturn::ran) return numberOf(checked);
    writeResultHeader(*result, kCompleteVersion);
    result->status = numberOf(CompleteEnrollmentStatus::invalid);
    if (runtime->handle == nullptr || request->generation != 0) return numberOf(EntryReturn::ran);
    const std::optional<std::string_view> accountId =
        readTextView(request->accountId, 1, VESK_RUNTIME_ENROLLMENT_ACCOUNT_ID_MAX);
    if (!accountId || *accountId != runtime->handle->profileName) return numberOf(EntryReturn::ran);
    CompleteRequest forwarded = *request;
    forwarded.generation = runtime->generation;
    return vesk_runtime_handle_complete_device_enrollment_v3(runtime->handle, &forwarded, result);
}

extern "C" std::uint32_t vesk_runtime_copy_enrollment_body_v2(const LoadEnrollmentResult* result,
                                                              VeskRuntimeHostBuffer* out) {
    if (result == nullptr) return numberOf(EntryReturn::nullPointer);
    if (const EntryReturn checked = checkStructHeader(result, kLoadEnrollmentVersion); checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    if (out == nullptr || out->length == nullptr) return numberOf(EntryReturn::nullPointer);
    if (result->reserved2 != 0 || result->requestBodyLength > sizeof result->requestBody) {
        return VESK_RUNTIME_COPY_BODY_INVALID_RESULT;
    }
    *out->length = result->requestBodyLength;
    if (result->requestBodyLength == 0) return numberOf(EntryReturn::ran);
    if (out->capacity < result->requestBodyLength) return VESK_RUNTIME_COPY_BODY_BUFFER_TOO_SMALL;
    if (out->data == nullptr) return numberOf(EntryReturn::nullPointer);
    std::memcpy(out->data, result->requestBody, result->requestBodyLength);
    return numberOf(EntryReturn::ran);
}
