#include "prekey_runtime/one_time_prekey_lifecycle.h"

#include "core/sensitive_bytes.h"

#include <limits>
#include <optional>
#include <utility>

namespace vesk::runtime {
namespace {

constexpr std::uint64_t kMaxPrekeyId = std::numeric_limits<std::uint32_t>::max();

constexpr char kIntentLoadFailed[] = "one_time_prekey_intent_load_failed";
constexpr char kSecureBundleMissing[] = "one_time_prekey_secure_bundle_missing";
constexpr char kIdExhausted[] = "one_time_prekey_id_exhausted";
constexpr char kGenerationFailed[] = "one_time_prekey_generation_failed";
constexpr char kSuccessorPlanFailed[] = "one_time_prekey_successor_plan_failed";
constexpr char kSecureOwnerChanged[] = "one_time_prekey_secure_owner_changed";
constexpr char kSecureReplaceFailed[] = "one_time_prekey_secure_replace_failed";
constexpr char kIntentCompleteFailed[] = "one_time_prekey_intent_complete_failed";
constexpr char kSuccessorMismatch[] = "one_time_prekey_successor_mismatch";

using Status = OneTimePrekeySuccessorStatus;

OneTimePrekeySuccessorResult answer(Status status, std::string reason = {}, bool replaced = false) {
    return OneTimePrekeySuccessorResult{status, replaced, std::move(reason)};
}

bool prekeyIdInRange(std::uint64_t id) { return id >= 1 && id <= kMaxPrekeyId; }

}  // namespace

OneTimePrekeySuccessorResult OneTimePrekeyLifecycle::planOneTimePrekeySuccessor(std::string_view envelopeId) {
    const OneTimePrekeyConsumptionResult load = consumptions_.loadOneTimePrekeyConsumption(envelopeId);
    if (load.status == RecordLoadStatus::none) {
        return answer(Status::done);
    }
    if (load.status != RecordLoadStatus::found || !load.consumption || load.consumption->envelopeId != envelopeId ||
        load.consumption->prekeyId == 0) {
        return answer(Status::storageFailed, load.reason.empty() ? std::string(kIntentLoadFailed) : load.reason);
    }
    const OneTimePrekeyConsumption& consumption = *load.consumption;
    const std::uint32_t prekeyId = consumption.prekeyId;

    // The private keys of the set and of the successor wipe themselves however the plan ends.
    std::optional<DeviceKeySet> keySet = secureStorage_.loadDeviceKeySet();
    if (!keySet || !prekeyIdInRange(keySet->oneTimePrekeyId) || keySet->oneTimePrekeyPublicKey.empty() ||
        keySet->oneTimePrekeyPrivateKey.empty()) {
        return answer(Status::storageFailed, kSecureBundleMissing);
    }

    if (keySet->oneTimePrekeyId != prekeyId) {
        // A previous run replaced the set and stopped before closing the record.
        if (consumption.successorPrekeyId != 0 && keySet->oneTimePrekeyId == consumption.successorPrekeyId) {
            if (!consumptions_.completeOneTimePrekeyConsumption(envelopeId, prekeyId, consumption.successorPrekeyId)) {
                return answer(Status::storageFailed, kIntentCompleteFailed);
            }
            return answer(Status::done);
        }
        return answer(Status::keySetChanged, kSuccessorMismatch);
    }

    // A planned successor is kept, so an interrupted run makes the key for the same id again.
    std::uint64_t successorId = consumption.successorPrekeyId;
    if (successorId == 0 && prekeyId < kMaxPrekeyId) successorId = std::uint64_t{prekeyId} + 1;
    if (successorId == 0 || successorId == prekeyId) {
        return answer(Status::noSuccessor, kIdExhausted);
    }
    std::optional<OneTimePrekey> successor = keyGenerator_.generateOneTimePrekey(successorId);
    if (!successor || !prekeyIdInRange(successor->id) || successor->id != successorId ||
        successor->publicKey.empty() || successor->privateKey.empty()) {
        return answer(Status::noSuccessor, kGenerationFailed);
    }
    const auto successorId32 = static_cast<std::uint32_t>(successorId);
    if (!consumptions_.setOneTimePrekeySuccessor(envelopeId, prekeyId, successorId32)) {
        return answer(Status::storageFailed, kSuccessorPlanFailed);
    }

    keySet->oneTimePrekeyId = successor->id;
    keySet->oneTimePrekeyPublicKey = successor->publicKey;
    keySet->oneTimePrekeyPrivateKey = successor->privateKey;
    const DeviceKeySetReplace replace = secureStorage_.replaceDeviceKeySetIfPrekey(prekeyId, *keySet);
    if (replace == DeviceKeySetReplace::otherPrekey) {
        return answer(Status::keySetChanged, kSecureOwnerChanged);
    }
    if (replace != DeviceKeySetReplace::replaced) {
        return answer(Status::replaceFailed, kSecureReplaceFailed);
    }
    if (!consumptions_.completeOneTimePrekeyConsumption(envelopeId, prekeyId, successorId32)) {
        return answer(Status::storageFailed, kIntentCompleteFailed, true);
    }
    return answer(Status::done, {}, true);
}

}  // namespace vesk::runtime
