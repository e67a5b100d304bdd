// The enrolment record read from the runtime's result struct, the completion request built for
// it and the completion's stage: the rules a record must meet, over result structs filled here.
#include "kit/auth/device_enrollment_record.h"
#include "kit/numbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace vesk::kit {
namespace {

// The tests cover the steps between the runtime's C structs and the typed values.
// readCeremonyResult turns a load result into a record or a MalformedAnswer, fillAccountRequestV3
// turns a record and a verdict into the completion request, and stageResult checks the stage that
// comes back. The record cases begin with a valid Ready result and change as little as each rule
// needs, so a refusal can be traced to that change. No runtime is called: the return code is
// passed in as a plain number.
constexpr char kRecordDevice[] = "0d0d0d0d-0000-4000-8000-00000000000d";
constexpr char kRecordBody[] = "{\"deviceId\":\"0d0d0d0d-0000-4000-8000-00000000000d\",\"platform\":\"windows\"}";
constexpr std::uint64_t kRecordGeneration = 7;

using Result = VeskRuntimeLoadDeviceEnrollmentResultV2;

// A load result as the runtime writes it: Ready with the device id, body, generation 7, revision 3.
std::unique_ptr<Result> readyResult() {
    auto result = std::make_unique<Result>();
    // Clears the reserved words, which must be zero, and the bytes behind both texts, which the
    // cases with longer lengths take in.
    std::memset(result.get(), 0, sizeof(Result));
    result->size = sizeof(Result);
    result->version = 2;
    result->status = VESK_RUNTIME_LOAD_ENROLLMENT_READY;
    // The lengths leave out the terminating NUL that sizeof counts, so the device id has length
    // 36.
    result->deviceIdLength = sizeof kRecordDevice - 1;
    std::memcpy(result->deviceId, kRecordDevice, sizeof kRecordDevice - 1);
    result->requestBodyLength = sizeof kRecordBody - 1;
    std::memcpy(result->requestBody, kRecordBody, sizeof kRecordBody - 1);
    result->generation = kRecordGeneration;
    result->revision = 3;
    return result;
}

// A closed result: the status only, generation and revision 0.
void closeAs(Result& result, std::uint32_t status) {
    // The device id and body stay as they were, so the cases closed this way also show that
    // leftover texts do not make a closed result invalid.
    result.status = status;
    result.generation = 0;
    result.revision = 0;
}

// The change is applied to a Ready result, and returned is the return code passed beside it. With
// no expected generation, any but 0 will do for a Ready record.
struct RecordCase {
    const char* name;
    std::function<void(Result&)> change;
    std::uint32_t returned;
    std::optional<std::uint64_t> expected;
    bool accepted;
};

TEST(DeviceEnrollmentRecordTest, ARecordIsReadOnlyWhenEveryRuleHolds) {
    // A Ready record of generation 7 is refused when 8 is expected. A closed one carries
    // generation 0 and is accepted even when 7 is expected. The body may have 16384 bytes but not
    // 16385, and its content is not checked: the longest one is the JSON followed by zero bytes. A
    // NUL within the device id is refused, because that text must be a UUID.
    const RecordCase cases[] = {
        {"ready, expected generation", [](Result&) {}, 0, kRecordGeneration, true},
        {"ready, no expected generation", [](Result&) {}, 0, std::nullopt, true},
        {"ready, another expected generation", [](Result&) {}, 0, kRecordGeneration + 1, false},
        {"ready, generation 0 and none expected", [](Result& r) { r.generation = 0; }, 0, std::nullopt, false},
        {"ready, revision 0", [](Result& r) { r.revision = 0; }, 0, kRecordGeneration, false},
        {"ready, no device id", [](Result& r) { r.deviceIdLength = 0; }, 0, kRecordGeneration, false},
        {"ready, no body", [](Result& r) { r.requestBodyLength = 0; }, 0, kRecordGeneration, false},
        {"a non-zero return code", [](Result&) {}, VESK_RUNTIME_RETURN_HANDLE_CLOSING, kRecordGeneration, false},
        {"status 0", [](Result& r) { closeAs(r, 0); }, 0, std::nullopt, false},
        {"status 11", [](Result& r) { closeAs(r, 11); }, 0, std::nullopt, false},
        {"completed", [](Result& r) { closeAs(r, VESK_RUNTIME_LOAD_ENROLLMENT_COMPLETED); }, 0, kRecordGeneration,
         true},
        {"closed status 4", [](Result& r) { closeAs(r, 4); }, 0, kRecordGeneration, true},
        {"stale generation, nothing else",
         [](Result& r) {
             // Clearing the lengths as well leaves the status alone, which is enough for a closed
             // result.
             closeAs(r, VESK_RUNTIME_LOAD_ENROLLMENT_STALE_GENERATION);
             r.deviceIdLength = 0;
             r.requestBodyLength = 0;
         },
         0, kRecordGeneration, true},
        {"rejected with a generation",
         [](Result& r) {
             // Closing comes first because it sets the generation to 0. The one field under test
             // is then put back.
             closeAs(r, VESK_RUNTIME_LOAD_ENROLLMENT_REJECTED);
             r.generation = kRecordGeneration;
         },
         0, kRecordGeneration, false},
        {"rejected with a revision",
         [](Result& r) {
             closeAs(r, VESK_RUNTIME_LOAD_ENROLLMENT_REJECTED);
             r.revision = 3;
         },
         0, kRecordGeneration, false},
        {"device id not a UUID", [](Result& r) { r.deviceId[0] = 'X'; }, 0, kRecordGeneration, false},
        {"device id holding a NUL", [](Result& r) { r.deviceId[3] = '\0'; }, 0, kRecordGeneration, false},
        {"device id 1025 bytes", [](Result& r) { r.deviceIdLength = 1025; }, 0, kRecordGeneration, false},
        {"body 16384 bytes", [](Result& r) { r.requestBodyLength = 16384; }, 0, kRecordGeneration, true},
        {"body 16385 bytes", [](Result& r) { r.requestBodyLength = 16385; }, 0, kRecordGeneration, false},
        {"reserved word set", [](Result& r) { r.reserved2 = 1; }, 0, kRecordGeneration, false},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the change is made in place.
        const std::unique_ptr<Result> result = readyResult();
        c.change(*result);
        const RuntimeResult<DeviceEnrollmentRecord> read = readCeremonyResult(c.returned, *result, c.expected);
        ASSERT_EQ(read.value.has_value(), c.accepted);
        if (!c.accepted) {
            // A non-zero return code ends up here as MalformedAnswer too, while stageResult
            // reports one as InterfaceError with the code.
            EXPECT_EQ(read.failure.kind, RuntimeFailureKind::MalformedAnswer);
            continue;
        }
        EXPECT_EQ(read.failure, RuntimeFailure{});
        // The typed status keeps the runtime's own number, so this holds for Ready and for each
        // closed status alike.
        EXPECT_EQ(numberOf(read.value->status), result->status);
        EXPECT_EQ(read.value->requestBody,
                  QByteArray(result->requestBody, static_cast<qsizetype>(result->requestBodyLength)));
        EXPECT_EQ(read.value->generation, result->generation);
        EXPECT_EQ(read.value->revision, result->revision);
    }
}

TEST(DeviceEnrollmentRecordTest, AReadyRecordCarriesItsFields) {
    const std::unique_ptr<Result> result = readyResult();
    const RuntimeResult<DeviceEnrollmentRecord> read = readCeremonyResult(0, *result, kRecordGeneration);
    ASSERT_TRUE(read.value);
    // Compares the whole record, so a field that is mixed up or left out fails even if the table
    // above misses it.
    EXPECT_EQ(*read.value, (DeviceEnrollmentRecord{DeviceEnrollmentStatus::Ready, QLatin1String(kRecordDevice),
                                                   QByteArray(kRecordBody), kRecordGeneration, 3}));
}

TEST(DeviceEnrollmentRecordTest, TheCompletionRequestNamesTheRecordAndTheVerdict) {
    const DeviceEnrollmentRecord record{DeviceEnrollmentStatus::Ready, QLatin1String(kRecordDevice),
                                        QByteArray(kRecordBody), kRecordGeneration, 3};
    const QByteArray profile = "0a1b2c3d-0000-4000-8000-00000000000a";
    const QByteArray deviceId = QByteArray(kRecordDevice);
    // The device id is passed twice: once as the id that was sent, once as the id the server
    // confirmed.
    const VeskRuntimeCompleteDeviceEnrollmentRequestV3 request =
        fillAccountRequestV3(kRecordGeneration, record, EnrollmentAnswerClass::Accepted,
                             DeviceEnrollmentErrorCode::None, profile, deviceId, deviceId);
    EXPECT_EQ(request.size, sizeof request);
    EXPECT_EQ(request.version, 3u);
    EXPECT_EQ(request.reserved0, 0u);
    EXPECT_EQ(request.reserved1, 0u);
    EXPECT_EQ(request.generation, kRecordGeneration);
    EXPECT_EQ(request.revision, 3u);
    // The answer class crosses the interface as a plain number: Accepted is 1 here, and Invalid is
    // 5 in the request below.
    EXPECT_EQ(request.outcome, 1u);
    EXPECT_EQ(request.errorCode, 0u);
    // The texts are views of pointer and length, so they are read by their length and not up to a
    // NUL.
    EXPECT_EQ(QByteArray(request.accountId.data, static_cast<qsizetype>(request.accountId.length)), profile);
    EXPECT_EQ(QByteArray(request.deviceId.data, static_cast<qsizetype>(request.deviceId.length)), deviceId);
    EXPECT_EQ(QByteArray(request.requestBody.data, static_cast<qsizetype>(request.requestBody.length)),
              QByteArray(kRecordBody));
    // The same address, not just the same text: the request points into the caller's bytes, which
    // must outlive it.
    EXPECT_EQ(request.serverDeviceId.data, deviceId.constData());

    // An empty confirmed device id is the absent view.
    const VeskRuntimeCompleteDeviceEnrollmentRequestV3 rejected =
        fillAccountRequestV3(0, record, EnrollmentAnswerClass::Invalid,
                             DeviceEnrollmentErrorCode::AuthenticationRejected, profile, deviceId, QByteArray());
    EXPECT_EQ(rejected.generation, 0u);
    EXPECT_EQ(rejected.outcome, 5u);
    EXPECT_EQ(rejected.errorCode, 12u);
    // Absent means a null pointer and length 0. A pointer to an empty text would be a different
    // value.
    EXPECT_EQ(rejected.serverDeviceId.data, nullptr);
    EXPECT_EQ(rejected.serverDeviceId.length, 0u);
}

TEST(DeviceEnrollmentRecordTest, StagesOutsideTheirRangeAreMalformed) {
    struct StageCase {
        std::uint32_t returned;
        std::uint32_t stage;
        std::optional<EnrollmentCompletionStage> value;
        RuntimeFailure failure;
    };
    // Stages run from 1 to 8, so both ends are tried along with 0 and 9 just outside them. A stage
    // out of range is reported with its own number, 9 for example. With return code 6, the valid
    // stage 1 is not looked at, and the failure carries the 6.
    const StageCase cases[] = {
        {0, 1, EnrollmentCompletionStage::Enrolled, {}},
        {0, 8, EnrollmentCompletionStage::StaleOperation, {}},
        {0, 0, std::nullopt, {RuntimeFailureKind::MalformedAnswer, 0, 0}},
        {0, 9, std::nullopt, {RuntimeFailureKind::MalformedAnswer, 9, 0}},
        {6, 1, std::nullopt, {RuntimeFailureKind::InterfaceError, 6, 0}},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.stage);
        const RuntimeResult<EnrollmentCompletionStage> result = stageResult(c.returned, c.stage);
        EXPECT_EQ(result.value, c.value);
        EXPECT_EQ(result.failure, c.failure);
    }
}

}  // namespace
}  // namespace vesk::kit
