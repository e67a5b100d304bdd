// The service's answers to the three account recovery requests: the material, the challenge and
// the replacement read from a 200's body, and the classification of every other status.
// Properties: a value is handed out only within its rules (generation 1..2^31-1, kdfVersion 2, a
// bundle of 1..2048 units, keys and challenge of their exact sizes, a lower-case challenge id, the
// sent device id and an opaque token); a refusal is Unauthorized exactly for 401, and only a
// Transient one carries the answer's Retry-After.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kit/auth/recovery_requests.h"
#include "kit/http/value_checks.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vesk::kit;

namespace {

constexpr char kDevice[] = "0d0d0d0d-0000-4000-8000-00000000000d";

QByteArray bodyOf(FuzzInput& input) {
    const std::string body = input.bytes();
    return QByteArray(body.data(), static_cast<qsizetype>(body.size()));
}

void material(const QByteArray& body) {
    const std::optional<RecoveryMaterial> read = readRecoveryMaterial(body);
    if (!read) return;
    FUZZ_CHECK(read->generation >= 1);
    FUZZ_CHECK(read->kdfVersion == 2);
    FUZZ_CHECK(!read->capabilityBundle.isEmpty() && read->capabilityBundle.size() <= 2048);
    FUZZ_CHECK(read->publicKey.size() == 65 && read->nonce.size() == 12);
    FUZZ_CHECK(read->blob.size() == 48 && read->salt.size() == 16);
}

void challenge(const QByteArray& body) {
    const std::optional<RecoveryChallenge> read = readRecoveryChallenge(body);
    if (!read) return;
    FUZZ_CHECK(read->generation >= 1);
    FUZZ_CHECK(isUuidText(read->challengeId));
    FUZZ_CHECK(read->challenge.size() == 32);
}

void replacement(const QByteArray& body) {
    const std::optional<DeviceReplacement> read = readDeviceReplacement(body, QLatin1String(kDevice));
    if (!read) return;
    FUZZ_CHECK(read->deviceId == QLatin1String(kDevice));
    FUZZ_CHECK(isOpaqueToken(read->token));
}

void refusal(FuzzInput& input) {
    HttpAnswer answer;
    answer.status = input.u16() % 700;
    if (input.u8() & 1) answer.retryAfter = input.i64();
    answer.body = bodyOf(input);
    const RecoveryFailure failure = classifyRecoveryFailure(answer);
    FUZZ_CHECK((failure.kind == RecoveryFailureKind::Unauthorized) == (answer.status == 401));
    FUZZ_CHECK(failure.kind == RecoveryFailureKind::Transient ? failure.retryAfterSeconds == answer.retryAfter
                                                              : !failure.retryAfterSeconds);
    FUZZ_CHECK(failure.kind != RecoveryFailureKind::ProofRejected || answer.status == 403 || answer.status == 409);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    switch (input.u8() % 4) {
        case 0: material(bodyOf(input)); break;
        case 1: challenge(bodyOf(input)); break;
        case 2: replacement(bodyOf(input)); break;
        default: refusal(input); break;
    }
    return 0;
}
