/*
 * Reads the stored trust for an account and sends commands that change it, through two runtime
 * entries that share one request layout and one result layout. Both Runtime methods check the
 * handle, then the arguments, then the generation, and only then build a request, call the entry
 * and hand its result to readAccountTrustResult. A RuntimeResult failure means no usable answer
 * was obtained, while a refusal or a stale generation is a success whose status the caller must
 * still inspect.
 */
#include "kit/runtime/account_trust.h"

#include "kit/http/value_checks.h"
#include "kit/numbers.h"
#include "kit/runtime/account_limits.h"
#include "kit/runtime/account_status.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

namespace vesk::kit {
namespace {

// The upper bound is exclusive and counts QString's UTF-16 units, not UTF-8 bytes.
bool isTrustNumber(const QString& number) { return !number.isEmpty() && number.size() < kTrustNumberCharactersBelow; }

// Fills the part common to reads and commands. The text fields come from views, so the caller must
// keep that object alive until the entry has returned.
VeskRuntimeAccountTrustRequestV2 trustRequest(std::uint64_t generation, const QString& userId, const QString& number,
                                              RequestTexts& views) {
    auto r = runtime_call::framed<VeskRuntimeAccountTrustRequestV2>(2);
    r.generation = generation;
    r.userId = views.text(userId);
    r.securityAccountId = views.text(number);
    return r;
}

}  // namespace

bool isValidTrustTarget(const QString& userId, const QString& number, const QString& keyMaterial,
                        std::int64_t keyGeneration, std::int64_t expectedRevision) {
    // The key material is measured in UTF-8 bytes, so a single é counts as two towards the limit.
    const qsizetype materialBytes = keyMaterial.toUtf8().size();
    return isUuidText(userId) && isTrustNumber(number) && materialBytes >= 1 &&
           materialBytes <= kMaxTrustKeyMaterialBytes && keyGeneration >= 1 &&
           keyGeneration <= kMaxTrustKeyGeneration && expectedRevision >= 0;
}

// Unlike a command, a read may leave the user id empty and go by the number alone; an id that is
// given must still be a UUID.
bool isValidTrustReadTarget(const QString& userId, const QString& number) {
    return (userId.isEmpty() || isUuidText(userId)) && isTrustNumber(number);
}

VeskRuntimeAccountTrustRequestV2 accountTrustReadRequest(std::uint64_t generation, const QString& userId,
                                                         const QString& number, RequestTexts& views) {
    return trustRequest(generation, userId, number, views);
}

VeskRuntimeAccountTrustRequestV2 accountTrustCommandRequest(std::uint64_t generation, const QString& userId,
                                                            const QString& number, const QString& keyMaterial,
                                                            std::int64_t keyGeneration, std::int64_t expectedRevision,
                                                            std::uint8_t command, RequestTexts& views) {
    VeskRuntimeAccountTrustRequestV2 r = trustRequest(generation, userId, number, views);
    r.capabilityBundle = views.text(keyMaterial);
    // The checks in isValidTrustTarget must come first: a negative revision would turn into a huge
    // unsigned one here.
    r.expectedRevision = static_cast<std::uint64_t>(expectedRevision);
    r.kind = static_cast<std::uint32_t>(command) + kTrustCommandKindOffset;
    r.keyGeneration = static_cast<std::uint32_t>(keyGeneration);
    return r;
}

RuntimeResult<AccountTrustAnswer> readAccountTrustResult(std::uint32_t returnCode,
                                                         const VeskRuntimeAccountTrustResultV2& result,
                                                         std::uint64_t generation, bool command) {
    // returnFailure is dereferenced without a test, so it may be asked only about a non-zero code.
    if (returnCode != 0) return RuntimeResult<AccountTrustAnswer>::failed(*runtime_call::returnFailure(returnCode));
    // An answer that does not echo the request's generation is malformed, whatever its status.
    if (!isAccountStatus(result.status) || result.generation != generation) {
        return RuntimeResult<AccountTrustAnswer>::failed(runtime_call::malformedAnswer(result.status));
    }
    // Other account statuses pass through with revision 0, so a non-zero revision appears only
    // when the entry itself answered Done.
    if (result.status != numberOf(AccountStatus::Done))
        return RuntimeResult<AccountTrustAnswer>::success(AccountTrustAnswer{result.status, 0});
    const bool attention = result.revoked != 0;
    // Done needs a snapshot and a non-zero revision. The attention flag is acceptable on a read
    // only: with status 1, revision 7 and revoked 1, a read yields Refused with revision 7,
    // whereas a command is malformed.
    if (result.hasSnapshot != 1 || result.revision == 0 || (command && attention)) {
        return RuntimeResult<AccountTrustAnswer>::failed(runtime_call::malformedAnswer(1));
    }
    const AccountStatus status = attention ? AccountStatus::Refused : AccountStatus::Done;
    return RuntimeResult<AccountTrustAnswer>::success(AccountTrustAnswer{numberOf(status), result.revision});
}

RuntimeResult<AccountTrustAnswer> Runtime::readAccountTrust(const QString& userId, const QString& number,
                                                            RuntimeGeneration generation) {
    using Result = RuntimeResult<AccountTrustAnswer>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isValidTrustReadTarget(userId, number)) return Result::failed(runtime_call::invalidInput());
    // A stale generation is answered here without calling the entry. Since the arguments were
    // checked earlier, bad input is reported as such even when the generation is stale too.
    if (checkGeneration(generation)) return Result::success({numberOf(AccountStatus::StaleGeneration), 0});
    RequestTexts texts;
    const VeskRuntimeAccountTrustRequestV2 request = accountTrustReadRequest(generation.value, userId, number, texts);
    const auto result = runtime_call::framedOnHeap<VeskRuntimeAccountTrustResultV2>(2);
    const std::uint32_t returned = entries_.accountTrustReadV2(handle_, &request, result.get());
    return readAccountTrustResult(returned, *result, generation.value, false);
}

RuntimeResult<AccountTrustAnswer> Runtime::commandAccountTrust(const QString& userId, const QString& number,
                                                               const QString& keyMaterial, std::int64_t keyGeneration,
                                                               std::int64_t expectedRevision, std::uint8_t command,
                                                               RuntimeGeneration generation) {
    using Result = RuntimeResult<AccountTrustAnswer>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isValidTrustTarget(userId, number, keyMaterial, keyGeneration, expectedRevision)) {
        return Result::failed(runtime_call::invalidInput());
    }
    if (checkGeneration(generation)) return Result::success({numberOf(AccountStatus::StaleGeneration), 0});
    // Declared ahead of the request so that it outlives the entry call that reads the texts.
    RequestTexts texts;
    const VeskRuntimeAccountTrustRequestV2 request = accountTrustCommandRequest(
        generation.value, userId, number, keyMaterial, keyGeneration, expectedRevision, command, texts);
    const auto result = runtime_call::framedOnHeap<VeskRuntimeAccountTrustResultV2>(2);
    const std::uint32_t returned = entries_.accountTrustCommandV2(handle_, &request, result.get());
    // Passing true makes an answer with the attention flag malformed instead of Refused.
    return readAccountTrustResult(returned, *result, generation.value, true);
}

}  // namespace vesk::kit
