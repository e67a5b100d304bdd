// The device enrolment's two readers of outside bytes: the service's answer to an enrolment
// (evaluateEnrollmentAnswer) and the runtime's enrolment record result (readCeremonyResult).
// Properties: every outcome pairs a class with a code the runtime accepts for it; only a 200 or
// 201 naming the expected device is accepted, and only a 429 carries a Retry-After; a record is
// read only within its bounds, with a body of exactly the announced length, a device id that is
// empty or a lower-case UUID, and the generation and revision its status allows.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kit/auth/device_enrollment_record.h"
#include "kit/auth/enrollment_exchange.h"
#include "kit/http/value_checks.h"
#include "kit/numbers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

using namespace vesk::kit;

namespace {

// Both the id handed to the answer reader and the only one an accepted outcome may report. It is
// written as a lower-case UUID.
constexpr char kDevice[] = "0d0d0d0d-0000-4000-8000-00000000000d";

// Holds the allowed pairs as ranges of code numbers plus a few named codes, so renumbering the
// enum changes what passes here. For example, code 7 fits Conflict and fails under every other
// class unless it is also that class's named code.
bool fits(EnrollmentAnswerClass answerClass, DeviceEnrollmentErrorCode code) {
    const std::uint32_t c = numberOf(code);
    switch (answerClass) {
    case EnrollmentAnswerClass::Accepted: return code == DeviceEnrollmentErrorCode::None;
    case EnrollmentAnswerClass::Retryable: return c <= 5 || code == DeviceEnrollmentErrorCode::RetryableFailure;
    case EnrollmentAnswerClass::Unauthorized: return code == DeviceEnrollmentErrorCode::AuthenticationRequired;
    case EnrollmentAnswerClass::Conflict: return (c >= 6 && c <= 9) || code == DeviceEnrollmentErrorCode::Conflict;
    case EnrollmentAnswerClass::Invalid:
        return (c >= 10 && c <= 12) || code == DeviceEnrollmentErrorCode::PermanentRejected;
    }
    // Reached only by a class value outside the enumerators above, which then fails the caller's
    // check.
    return false;
}

void answer(FuzzInput& input) {
    HttpAnswer answer;
    // Gives 0 to 699, so impossible statuses such as 0 are tried along with 200, 201 and 429.
    answer.status = input.u16() % 700;
    // Set whatever the status is, so the last check below can catch a delay carried over from,
    // say, a 503.
    if (input.u8() & 1) answer.retryAfter = input.i64();
    const std::string body = input.bytes();
    answer.body = QByteArray(body.data(), static_cast<qsizetype>(body.size()));
    const EnrollmentOutcome outcome = evaluateEnrollmentAnswer(answer, QLatin1String(kDevice));
    FUZZ_CHECK(fits(outcome.answerClass, outcome.code));
    const bool accepted = outcome.answerClass == EnrollmentAnswerClass::Accepted;
    FUZZ_CHECK(!accepted || answer.status == 200 || answer.status == 201);
    FUZZ_CHECK(accepted ? outcome.deviceId == QLatin1String(kDevice) : outcome.deviceId.isEmpty());
    // Works in one direction only: a 429 may come back without a delay, but a delay that is
    // reported must equal the one given.
    FUZZ_CHECK(!outcome.retryAfterSeconds || (answer.status == 429 && outcome.retryAfterSeconds == answer.retryAfter));
}

// Fills the struct field by field with a correct size and version, so that inputs are spent on the
// later rules. The order of the reads gives each input byte its meaning; changing it makes saved
// inputs test something else.
void record(FuzzInput& input) {
    auto result = std::make_unique<VeskRuntimeLoadDeviceEnrollmentResultV2>();
    std::memset(result.get(), 0, sizeof *result);
    result->size = sizeof *result;
    result->version = 2;
    // A byte divisible by 4 takes the return value from the input, which may still be 0; any other
    // byte means success.
    const std::uint32_t returned = input.u8() % 4 == 0 ? input.u32() : 0;
    result->status = input.u8();
    result->reserved2 = input.u8() == 0xFF ? 1 : 0;
    result->generation = input.u8() % 3;
    result->revision = input.u8() % 3;
    // The copy below has no bound of its own and relies on this limit.
    const std::string deviceId = input.bytes(sizeof result->deviceId);
    std::memcpy(result->deviceId, deviceId.data(), deviceId.size());
    // The announced length is exact or one too long. A 36-byte id announced as 37 takes in a zero
    // byte from the memset, and a full array is announced as one byte longer than it is.
    result->deviceIdLength = static_cast<std::uint32_t>(deviceId.size()) + input.u8() % 2;
    const std::string body = input.bytes(sizeof result->requestBody);
    std::memcpy(result->requestBody, body.data(), body.size());
    result->requestBodyLength = static_cast<std::uint32_t>(body.size()) + input.u8() % 2;
    const std::uint8_t expectation = input.u8() % 3;
    // 0 means no expectation; 1 and 2 overlap the generations made above, so both matches and
    // mismatches come up often.
    const std::optional<std::uint64_t> expected =
        expectation == 0 ? std::nullopt : std::optional<std::uint64_t>(expectation);

    const RuntimeResult<DeviceEnrollmentRecord> read = readCeremonyResult(returned, *result, expected);
    // Exactly one of the two holds, so a non-zero return must also end as a malformed answer.
    FUZZ_CHECK(read.value.has_value() != (read.failure.kind == RuntimeFailureKind::MalformedAnswer));
    if (!read.value) return;
    const DeviceEnrollmentRecord& value = *read.value;
    FUZZ_CHECK(returned == 0 && result->reserved2 == 0);
    FUZZ_CHECK(numberOf(value.status) >= 1 && numberOf(value.status) <= 10);
    FUZZ_CHECK(static_cast<std::uint64_t>(value.requestBody.size()) == result->requestBodyLength);
    FUZZ_CHECK(value.requestBody.size() <= VESK_RUNTIME_ENROLLMENT_REQUEST_BODY_MAX);
    FUZZ_CHECK(std::memcmp(value.requestBody.constData(), result->requestBody,
                           static_cast<std::size_t>(value.requestBody.size())) == 0);
    FUZZ_CHECK(value.deviceId.isEmpty() || isUuidText(value.deviceId));
    if (value.status == DeviceEnrollmentStatus::Ready) {
        FUZZ_CHECK(value.revision != 0 && !value.deviceId.isEmpty() && !value.requestBody.isEmpty());
        // With 1 expected, a Ready record of generation 2 must not be read; with no expectation
        // any generation but 0 will do.
        FUZZ_CHECK(expected ? value.generation == *expected : value.generation != 0);
    } else {
        FUZZ_CHECK(value.generation == 0 && value.revision == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    if (input.u8() & 1) {
        answer(input);
    } else {
        record(input);
    }
    return 0;
}
