// The device enrolment entries through the C header on an open, bound handle: the load and its
// result sizes, the completion's field rules and verdicts, and the body copy, which takes no
// handle. Refused fields are sent with a generation that is not current: a call that reached the
// runtime would answer STALE_GENERATION, so the invalid status shows it stopped before.
#include <vesk/runtime.h>

#include "runtime/handle/account_structs.h"
#include "runtime/handle/stream_entry_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using LoadResult = VeskRuntimeLoadDeviceEnrollmentResultV2;
using CompleteRequest = VeskRuntimeCompleteDeviceEnrollmentRequestV3;
using CompleteResult = VeskRuntimeCompleteDeviceEnrollmentResultV3;

// The completion tests depend on an order: loadIntent() has to run before completion(), because
// the request is built from the device id and body that the load handed out. Generations are
// parameters, so a test can send one that is not current.
class DeviceEnrollmentEntries : public StreamEntryTest {
protected:
    // The request keeps only a view of the account id, so the caller's text must outlive the call.
    VeskRuntimeLoadDeviceEnrollmentRequestV2 loadRequest(std::string_view accountId, std::uint64_t generation) {
        auto request = requestOf<VeskRuntimeLoadDeviceEnrollmentRequestV2>(2);
        request.generation = generation;
        request.accountId = viewOf(accountId);
        return request;
    }
    std::uint32_t load(CallerStruct<LoadResult>& result) { return load(result, generation_); }
    // Returns the entry's own code and leaves the status in the result. Callers check both, since
    // a refused account still returns code 0.
    std::uint32_t load(CallerStruct<LoadResult>& result, std::uint64_t generation) {
        const auto request = loadRequest(host_.profile, generation);
        return vesk_runtime_handle_load_device_enrollment_v2(handle_, &request, result.get());
    }
    // The intent of a first load: device id and body.
    void loadIntent() {
        CallerStruct<LoadResult> result(2);
        ASSERT_EQ(load(result), 0u);
        ASSERT_EQ(result->status, unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_READY));
        // Copied into members because the result is local to this helper, while later requests
        // need the text for the rest of the test.
        intentDevice_.assign(result->deviceId, result->deviceIdLength);
        intentBody_.assign(result->requestBody, result->requestBodyLength);
    }
    // Builds a request that is right in all its fields, so a test can spoil one and know the
    // cause. Revision 1 is what the first load hands out, and the server's device id repeats the
    // local one, as an accepted enrolment needs. The views point into the intent members, which
    // must stay unchanged until the request is sent.
    CompleteRequest completion(std::uint32_t outcome, std::uint32_t errorCode, std::uint64_t generation) {
        auto request = requestOf<CompleteRequest>(3);
        request.generation = generation;
        request.revision = 1;
        request.outcome = outcome;
        request.errorCode = errorCode;
        request.accountId = viewOf(host_.profile);
        request.deviceId = viewOf(intentDevice_);
        request.requestBody = viewOf(intentBody_);
        request.serverDeviceId = viewOf(intentDevice_);
        return request;
    }
    // The return code must be 0 even for a refused completion; the verdict is in the status.
    std::uint32_t complete(const CompleteRequest& request) {
        CallerStruct<CompleteResult> result(3);
        EXPECT_EQ(vesk_runtime_handle_complete_device_enrollment_v3(handle_, &request, result.get()), 0u);
        EXPECT_EQ(result->reserved2, 0u);
        return result->status;
    }

    std::string intentDevice_;
    std::string intentBody_;
};

// The first pass creates the intent and the second must find it: same device id, same body, still
// revision 1, and one row in the table after both.
TEST_F(DeviceEnrollmentEntries, LoadStoresOnePlainIntentAndHandsItOutAgain) {
    EXPECT_EQ(count("SELECT count(*) FROM runtime_device_enrollment"), 0);
    for (int call = 0; call < 2; ++call) {
        CallerStruct<LoadResult> result(2);
        ASSERT_EQ(load(result), 0u);
        ASSERT_EQ(result->status, unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_READY));
        EXPECT_EQ(result->generation, generation_);
        EXPECT_EQ(result->revision, 1u);
        EXPECT_EQ(result->reserved2, 0u);
        EXPECT_EQ(std::string(result->deviceId, result->deviceIdLength), deviceId_);
        EXPECT_EQ(std::string(result->requestBody, result->requestBodyLength),
                  "{\"deviceId\":\"" + deviceId_ + "\",\"platform\":\"windows\"}");
    }
    EXPECT_EQ(count("SELECT count(*) FROM runtime_device_enrollment"), 1);
}

// Only the minimum is written: a result of 20000 bytes keeps its tail; one byte short is refused
// untouched.
TEST_F(DeviceEnrollmentEntries, LoadResultSizes) {
    // The claimed size is kept apart from the memory really given: extra is the number of bytes
    // behind the struct, size is what the caller states.
    struct Case {
        std::size_t extra;
        std::uint32_t size;
        std::uint32_t code;
    };
    // With a struct of 17456 bytes the rows claim 17455, refused with code 2, then 17456, and then
    // 20000 with 20000 - 17456 = 2544 spare bytes behind it.
    const Case cases[] = {{0, sizeof(LoadResult) - 1, 2}, {0, sizeof(LoadResult), 0}, {20000 - sizeof(LoadResult), 20000, 0}};
    for (const Case& c : cases) {
        CallerStruct<LoadResult> result(2, c.extra);
        // Set after construction, so the first row can claim a byte less than it has while the
        // memory is still a whole struct.
        result->size = c.size;
        EXPECT_EQ(load(result), c.code) << c.size;
        // The size field belongs to the caller, and the entry must leave it as it was even on
        // success.
        EXPECT_EQ(result->size, c.size);
        EXPECT_TRUE(result.tailUntouched()) << c.size;
        if (c.code == 0) {
            EXPECT_EQ(result->status, unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_READY)) << c.size;
        } else {
            EXPECT_EQ(result.bytes[16], kGarbageByte) << "nothing written";
        }
    }
    // Pins the layout that callers are built against. The body copy test uses 17455 as one byte
    // too small and depends on this number.
    ASSERT_EQ(sizeof(LoadResult), 17456u);
}

TEST_F(DeviceEnrollmentEntries, LoadRefusesAnInvalidAccountIdBeforeTheStore) {
    const std::string tooLong(1025, 'a');
    // The length is given explicitly because a string built from the bare literal would end at the
    // NUL and lose the case.
    const std::string withNul("profile\0a", 9);
    struct Case {
        const char* name;
        VeskRuntimeText view;
    };
    // Besides bad content, two views contradict themselves: a real pointer with length 0, and a
    // null pointer with length 9.
    const Case cases[] = {{"1025 bytes", viewOf(tooLong)},
                          {"a NUL byte", viewOf(withNul)},
                          {"empty", {host_.profile.data(), 0}},
                          {"null with a length", {nullptr, 9}}};
    for (const Case& c : cases) {
        auto request = loadRequest(host_.profile, generation_ + 1);
        request.accountId = c.view;
        CallerStruct<LoadResult> result(2);
        ASSERT_EQ(vesk_runtime_handle_load_device_enrollment_v2(handle_, &request, result.get()), 0u) << c.name;
        EXPECT_EQ(result->status, unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_INVALID_REQUEST)) << c.name;
        // Unlike a frame error, this refusal does write the result: the status is set and the
        // device id length is 0.
        EXPECT_EQ(result->deviceIdLength, 0u) << c.name;
    }
    // The counterpart to the rows above: with a valid account id the same wrong generation answers
    // STALE_GENERATION, so the rows were stopped by the account id.
    CallerStruct<LoadResult> stale(2);
    ASSERT_EQ(load(stale, generation_ + 1), 0u);
    EXPECT_EQ(stale->status, unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_STALE_GENERATION));
    CallerStruct<LoadResult> other(2);
    // Here the generation is current and the id well formed, so the refusal comes from the id not
    // being the one of the bound profile.
    const auto request = loadRequest("profile-b", generation_);
    ASSERT_EQ(vesk_runtime_handle_load_device_enrollment_v2(handle_, &request, other.get()), 0u);
    EXPECT_EQ(other->status, unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_INVALID_REQUEST)) << "another profile's account";
    // None of these calls, stale or invalid, left an intent behind.
    EXPECT_EQ(count("SELECT count(*) FROM runtime_device_enrollment"), 0);
}

TEST_F(DeviceEnrollmentEntries, FrameCodesLeaveTheResultUntouched) {
    const auto valid = loadRequest(host_.profile, generation_);
    struct Case {
        const char* name;
        std::function<void(VeskRuntimeLoadDeviceEnrollmentRequestV2&, LoadResult&)> change;
        std::uint32_t code;
    };
    // Each row spoils one frame field of the request or the result. The code tells the kind of
    // fault, not the side: 2 for size, 3 for version, 4 for a reserved word.
    const Case cases[] = {
        {"request size", [](auto& in, auto&) { in.size = 39; }, 2},
        {"request version", [](auto& in, auto&) { in.version = 1; }, 3},
        {"request reserved1", [](auto& in, auto&) { in.reserved1 = 1; }, 4},
        {"result version", [](auto&, auto& out) { out.version = 3; }, 3},
        {"result reserved0", [](auto&, auto& out) { out.reserved0 = 1; }, 4},
    };
    for (const Case& c : cases) {
        auto request = valid;
        CallerStruct<LoadResult> result(2);
        // Applied after the result was filled in, so the change is not overwritten by its set-up.
        c.change(request, *result.get());
        EXPECT_EQ(vesk_runtime_handle_load_device_enrollment_v2(handle_, &request, result.get()), c.code) << c.name;
        // For a frame fault the answer is the return code alone; the filler byte still being there
        // shows that no status was written.
        EXPECT_EQ(result.bytes[16], kGarbageByte) << c.name;
    }
    CallerStruct<LoadResult> result(2);
    // A null handle, request or result answers 1, ahead of any status.
    EXPECT_EQ(vesk_runtime_handle_load_device_enrollment_v2(nullptr, &valid, result.get()), 1u);
    EXPECT_EQ(vesk_runtime_handle_load_device_enrollment_v2(handle_, nullptr, result.get()), 1u);
    EXPECT_EQ(vesk_runtime_handle_load_device_enrollment_v2(handle_, &valid, nullptr), 1u);
    CallerStruct<CompleteResult> completed(3);
    EXPECT_EQ(vesk_runtime_handle_complete_device_enrollment_v3(handle_, nullptr, completed.get()), 1u);
}

// Every field rule answers INVALID without reaching the runtime (the generation is stale).
TEST_F(DeviceEnrollmentEntries, CompletionRefusesInvalidFieldsBeforeTheStore) {
    // The rows spoil one field of a good request, so the real device id and body are needed first.
    loadIntent();
    const std::string tooLong(1025, 'd');
    const std::string bodyTooLong(16385, 'b');
    // Seven bytes with the NUL in the middle; the explicit length keeps the part after it.
    const std::string withNul("dev\0ice", 7);
    struct Case {
        const char* name;
        std::function<void(CompleteRequest&)> change;
    };
    // The server's device id may be absent as a whole, null with length 0, but a half-empty view
    // in either direction is refused. Outcome 6 and error code 16 lie outside the accepted values.
    const Case cases[] = {
        {"revision 0", [](CompleteRequest& r) { r.revision = 0; }},
        {"outcome 0", [](CompleteRequest& r) { r.outcome = 0; }},
        {"outcome 6", [](CompleteRequest& r) { r.outcome = 6; }},
        {"error code 16", [](CompleteRequest& r) { r.errorCode = 16; }},
        {"account id of 1025", [&](CompleteRequest& r) { r.accountId = viewOf(tooLong); }},
        {"empty device id", [](CompleteRequest& r) { r.deviceId.length = 0; }},
        {"device id with a NUL", [&](CompleteRequest& r) { r.deviceId = viewOf(withNul); }},
        {"body of 16385", [&](CompleteRequest& r) { r.requestBody = viewOf(bodyTooLong); }},
        {"body null with a length", [](CompleteRequest& r) { r.requestBody.data = nullptr; }},
        {"server device id empty with a pointer", [](CompleteRequest& r) { r.serverDeviceId.length = 0; }},
        {"server device id null with a length", [](CompleteRequest& r) { r.serverDeviceId.data = nullptr; }},
        {"server device id of 1025", [&](CompleteRequest& r) { r.serverDeviceId = viewOf(tooLong); }},
    };
    for (const Case& c : cases) {
        CompleteRequest request = completion(VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED, 0, generation_ + 1);
        c.change(request);
        EXPECT_EQ(complete(request), unsignedOf(VESK_RUNTIME_COMPLETE_ENROLLMENT_INVALID)) << c.name;
    }
    // The same request with nothing spoiled gets as far as the generation check, which shows that
    // each row above failed on its own field.
    EXPECT_EQ(complete(completion(VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED, 0, generation_ + 1)),
              unsignedOf(VESK_RUNTIME_COMPLETE_ENROLLMENT_STALE_GENERATION));
}

TEST_F(DeviceEnrollmentEntries, CompletionRecordsTheServiceVerdict) {
    loadIntent();
    CompleteRequest absent = completion(VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED, 0, generation_);
    // A properly absent id passes the field rules, but an accepted outcome must name the device,
    // so the completion is still refused. The steps below show that this refusal leaves the intent
    // open.
    absent.serverDeviceId = {nullptr, 0};
    EXPECT_EQ(complete(absent), unsignedOf(VESK_RUNTIME_COMPLETE_ENROLLMENT_INVALID))
        << "server_device_identity_mismatch";
    struct Step {
        std::uint32_t outcome;
        std::uint32_t errorCode;
        std::uint32_t status;
    };
    // The steps run in order on one intent. A rate limit does not fit the outcome that asks for
    // authentication, so that pair is invalid. A retryable failure keeps the intent pending, and
    // revision 1 still completes it. Repeating the accepted completion gives COMPLETED again,
    // while a rejection after it comes too late and is a stale operation.
    const Step steps[] = {
        {VESK_RUNTIME_ENROLLMENT_OUTCOME_AUTHENTICATION_REQUIRED, VESK_RUNTIME_ENROLLMENT_ERROR_RATE_LIMITED,
         VESK_RUNTIME_COMPLETE_ENROLLMENT_INVALID},
        {VESK_RUNTIME_ENROLLMENT_OUTCOME_RETRYABLE, VESK_RUNTIME_ENROLLMENT_ERROR_RATE_LIMITED,
         VESK_RUNTIME_COMPLETE_ENROLLMENT_PENDING},
        {VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED, 0, VESK_RUNTIME_COMPLETE_ENROLLMENT_COMPLETED},
        {VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED, 0, VESK_RUNTIME_COMPLETE_ENROLLMENT_COMPLETED},
        {VESK_RUNTIME_ENROLLMENT_OUTCOME_REJECTED, VESK_RUNTIME_ENROLLMENT_ERROR_DEVICE_CONFLICT,
         VESK_RUNTIME_COMPLETE_ENROLLMENT_STALE_OPERATION},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(complete(completion(step.outcome, step.errorCode, generation_)), step.status) << step.outcome;
    }
    CallerStruct<LoadResult> loaded(2);
    ASSERT_EQ(load(loaded), 0u);
    EXPECT_EQ(loaded->status, unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_COMPLETED));
    // A finished enrolment has nothing left to complete, so revision and generation are 0, while
    // the device id and body are still handed out.
    EXPECT_EQ(loaded->revision, 0u);
    EXPECT_EQ(loaded->generation, 0u);
    EXPECT_EQ(std::string(loaded->deviceId, loaded->deviceIdLength), intentDevice_);
    EXPECT_EQ(std::string(loaded->requestBody, loaded->requestBodyLength), intentBody_);
}

TEST_F(DeviceEnrollmentEntries, TheBodyCopyAnswersItsOwnCodes) {
    CallerStruct<LoadResult> loaded(2);
    ASSERT_EQ(load(loaded), 0u);
    const std::uint32_t length = loaded->requestBodyLength;
    ASSERT_GT(length, 0u);
    // Capacity and data are set separately so that a row can claim room without giving a buffer.
    struct Case {
        const char* name;
        std::function<void(LoadResult&)> change;
        std::uint64_t capacity;
        bool data;
        std::uint32_t code;
        std::uint64_t written;  // the length reported, or the marker when none is
    };
    // Larger than any body length the copy accepts, the limit being 16384, so it cannot be taken
    // for a reported length.
    constexpr std::uint64_t kNone = 0xFFFF;
    // The needed length is reported even when the copy fails for lack of room or of a buffer, so a
    // caller can ask with capacity 0, allocate and call again. When the result struct itself is
    // refused, no length is written and the marker stays.
    const Case cases[] = {
        {"exact", [](LoadResult&) {}, length, true, 0, length},
        {"one byte short", [](LoadResult&) {}, length - 1u, true, VESK_RUNTIME_COPY_BODY_BUFFER_TOO_SMALL, length},
        {"sizing call", [](LoadResult&) {}, 0, false, VESK_RUNTIME_COPY_BODY_BUFFER_TOO_SMALL, length},
        {"no data with the capacity", [](LoadResult&) {}, length, false, 1, length},
        {"empty body", [](LoadResult& r) { r.requestBodyLength = 0; }, 0, false, 0, 0},
        {"reserved2", [](LoadResult& r) { r.reserved2 = 1; }, length, true, VESK_RUNTIME_COPY_BODY_INVALID_RESULT, kNone},
        {"body over 16384", [](LoadResult& r) { r.requestBodyLength = 16385; }, 20000, true,
         VESK_RUNTIME_COPY_BODY_INVALID_RESULT, kNone},
        {"size", [](LoadResult& r) { r.size = 17455; }, length, true, 2, kNone},
        {"version", [](LoadResult& r) { r.version = 1; }, length, true, 3, kNone},
        {"reserved1", [](LoadResult& r) { r.reserved1 = 1; }, length, true, 4, kNone},
    };
    for (const Case& c : cases) {
        LoadResult copy;
        // Each row spoils its own copy, so the loaded result stays good for the following rows and
        // for the comparison below.
        std::memcpy(&copy, loaded.get(), sizeof copy);
        c.change(copy);
        // The filler makes an untouched buffer visible, and 20000 bytes cover the largest capacity
        // in the table.
        std::vector<std::uint8_t> buffer(20000, 0xEE);
        std::uint64_t written = kNone;
        VeskRuntimeHostBuffer out{c.data ? buffer.data() : nullptr, c.capacity, &written};
        EXPECT_EQ(vesk_runtime_copy_enrollment_body_v2(&copy, &out), c.code) << c.name;
        EXPECT_EQ(written, c.written) << c.name;
        // The empty body succeeds too but copies nothing, so code 0 alone does not mean that the
        // buffer was filled.
        const bool copied = c.code == 0 && c.written > 0;
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length),
                  copied ? std::string(loaded->requestBody, length) : std::string(length, '\xEE'))
            << c.name;
    }
    // Without a place for the length even a sizing call has nowhere to answer, so it gets 1, the
    // same code as a missing buffer struct or a missing result.
    VeskRuntimeHostBuffer noLength{nullptr, 0, nullptr};
    EXPECT_EQ(vesk_runtime_copy_enrollment_body_v2(loaded.get(), &noLength), 1u);
    EXPECT_EQ(vesk_runtime_copy_enrollment_body_v2(loaded.get(), nullptr), 1u);
    EXPECT_EQ(vesk_runtime_copy_enrollment_body_v2(nullptr, &noLength), 1u);
}

}  // namespace
}  // namespace vesk::runtime::testing
