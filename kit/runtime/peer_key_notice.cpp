/*
 * Reads whether a peer has an unacknowledged key generation and sends the command that dismisses
 * it. A read is keyed by the peer's decimal number and yields the account id, key generation and
 * trust revision; the dismissal needs those three back together with the same number. The caller
 * therefore reads first and passes the notice on unchanged.
 */
#include "kit/runtime/peer_key_notice.h"

#include "kit/http/value_checks.h"
#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

namespace vesk::kit {

RuntimeResult<std::optional<PeerKeyNotice>> readPeerKeyNotice(std::uint32_t returnCode,
                                                              const VeskRuntimeAccountTrustResultV2& result,
                                                              std::uint64_t generation) {
    using Result = RuntimeResult<std::optional<PeerKeyNotice>>;
    if (auto failure = runtime_call::returnFailure(returnCode)) return Result::failed(*failure);
    if (result.status != VESK_RUNTIME_ACCOUNT_OK) return Result::success(std::nullopt);
    // Compared only after the status is OK, so another status stays an absent notice whatever
    // generation it carries.
    if (result.generation != generation) return Result::failed(runtime_call::malformedAnswer(result.status));
    // Equal numbers mean the newest generation is already acknowledged: notice 3 with dismissed 3
    // gives nothing, notice 4 with dismissed 3 gives a notice for 4.
    if (result.hasSnapshot != 1 || result.notice <= result.dismissed) return Result::success(std::nullopt);
    const std::optional<QString> accountId = fixedArrayText(result.userId, sizeof result.userId);
    // These checks come last, so a snapshot without a pending notice is not rejected for its id or
    // revision.
    if (!accountId || !isUuidText(*accountId) || result.revision == 0 || result.notice > kMaxPeerKeyGeneration) {
        return Result::failed(runtime_call::malformedAnswer(result.status));
    }
    return Result::success(PeerKeyNotice{*accountId, result.notice, result.revision});
}

RuntimeResult<std::optional<PeerKeyNotice>> Runtime::readPeerTrust(const QString& userNumber,
                                                                   RuntimeGeneration generation) {
    using Result = RuntimeResult<std::optional<PeerKeyNotice>>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    if (!isCanonicalDecimal(userNumber)) return Result::failed(runtime_call::invalidInput());
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeAccountTrustRequestV2>(2);
    request.generation = generation.value;
    request.securityAccountId = texts.text(userNumber);
    // The result lives on the heap and is owned here; the reader copies what it needs into the
    // notice before it is released.
    const auto result = runtime_call::framedOnHeap<VeskRuntimeAccountTrustResultV2>(2);
    const std::uint32_t returned = entries_.accountTrustReadV2(handle_, &request, result.get());
    return readPeerKeyNotice(returned, *result, generation.value);
}

RuntimeResult<bool> Runtime::commandPeerTrust(const QString& userNumber, const PeerKeyNotice& notice,
                                              RuntimeGeneration generation) {
    using Result = RuntimeResult<bool>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    // A default-constructed notice fails here, as its id is empty and both numbers are 0.
    if (!isCanonicalDecimal(userNumber) || !isUuidText(notice.accountId) || notice.trustRevision == 0 ||
        notice.keyGeneration == 0) {
        return Result::failed(runtime_call::invalidInput());
    }
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeAccountTrustRequestV2>(2);
    request.generation = generation.value;
    request.userId = texts.text(notice.accountId);
    request.securityAccountId = texts.text(userNumber);
    // Names the trust record's revision as the read saw it, so the command refers to that state
    // and not to a later one.
    request.expectedRevision = notice.trustRevision;
    request.kind = VESK_RUNTIME_TRUST_DISMISS_NOTICE;
    request.keyGeneration = notice.keyGeneration;
    const auto result = runtime_call::framedOnHeap<VeskRuntimeAccountTrustResultV2>(2);
    const std::uint32_t returned = entries_.accountTrustCommandV2(handle_, &request, result.get());
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    // Any status other than OK becomes a successful false, so callers must check the value as well
    // as the result.
    return Result::success(result->status == VESK_RUNTIME_ACCOUNT_OK);
}

}  // namespace vesk::kit
