/*
 * Takes one open consumption record to the point where the device key set holds a fresh one-time
 * prekey. The record names the spent prekey id and perhaps a planned successor id, and comparing
 * both with the id in the key set decides whether to make a key, only close the record, or stop. A
 * new key then passes through three writes in a fixed order: its id onto the record, the key into
 * secure storage, and the closing of the record.
 */
#include "prekey_runtime/one_time_prekey_lifecycle.h"

#include "core/sensitive_bytes.h"

#include <limits>
#include <optional>
#include <utility>

namespace vesk::runtime {
namespace {

// The successor id is worked out in 64 bits and narrowed later; an id within this bound survives
// the cast unchanged.
constexpr std::uint64_t kMaxLifecyclePrekeyId = std::numeric_limits<std::uint32_t>::max();

constexpr char kIntentLoadFailed[] = "one_time_prekey_intent_load_failed";
constexpr char kSecureBundleMissing[] = "one_time_prekey_secure_bundle_missing";
constexpr char kIdExhausted[] = "one_time_prekey_id_exhausted";
constexpr char kGenerationFailed[] = "one_time_prekey_generation_failed";
constexpr char kSuccessorPlanFailed[] = "one_time_prekey_successor_plan_failed";
constexpr char kSecureOwnerChanged[] = "one_time_prekey_secure_owner_changed";
constexpr char kSecureReplaceFailed[] = "one_time_prekey_secure_replace_failed";
constexpr char kIntentCompleteFailed[] = "one_time_prekey_intent_complete_failed";
constexpr char kSuccessorMismatch[] = "one_time_prekey_successor_mismatch";

using SuccessorStatus = OneTimePrekeySuccessorStatus;

OneTimePrekeySuccessorResult successorAnswer(SuccessorStatus status, std::string reason = {}, bool replaced = false) {
    return OneTimePrekeySuccessorResult{status, replaced, std::move(reason)};
}

bool prekeyIdInRange(std::uint64_t id) { return id >= 1 && id <= kMaxLifecyclePrekeyId; }

}  // namespace

OneTimePrekeySuccessorResult OneTimePrekeyLifecycle::planOneTimePrekeySuccessor(std::string_view envelopeId) {
    const OneTimePrekeyConsumptionResult load = consumptions_.loadOneTimePrekeyConsumption(envelopeId);
    if (load.status == RecordLoadStatus::none) {
        return successorAnswer(SuccessorStatus::done);
    }
    // A found status is not enough: the record must belong to this envelope, and prekey id 0 is
    // refused.
    if (load.status != RecordLoadStatus::found || !load.consumption || load.consumption->envelopeId != envelopeId ||
        load.consumption->prekeyId == 0) {
        return successorAnswer(SuccessorStatus::storageFailed,
                               load.reason.empty() ? std::string(kIntentLoadFailed) : load.reason);
    }
    const OneTimePrekeyConsumption& consumption = *load.consumption;
    const std::uint32_t prekeyId = consumption.prekeyId;

    // The private keys of the set and of the successor wipe themselves however the plan ends.
    std::optional<DeviceKeySet> keySet = secureStorage_.loadDeviceKeySet();
    if (!keySet || !prekeyIdInRange(keySet->oneTimePrekeyId) || keySet->oneTimePrekeyPublicKey.empty() ||
        keySet->oneTimePrekeyPrivateKey.empty()) {
        return successorAnswer(SuccessorStatus::storageFailed, kSecureBundleMissing);
    }

    // With spent id 7 and planned successor 8, a set holding 8 needs only the close, while a set
    // holding 9 answers keySetChanged and leaves the record open.
    if (keySet->oneTimePrekeyId != prekeyId) {
        // A previous run replaced the set and stopped before closing the record.
        if (consumption.successorPrekeyId != 0 && keySet->oneTimePrekeyId == consumption.successorPrekeyId) {
            if (!consumptions_.completeOneTimePrekeyConsumption(envelopeId, prekeyId, consumption.successorPrekeyId)) {
                return successorAnswer(SuccessorStatus::storageFailed, kIntentCompleteFailed);
            }
            // The replaced flag stays false because this call did not write the set.
            return successorAnswer(SuccessorStatus::done);
        }
        return successorAnswer(SuccessorStatus::keySetChanged, kSuccessorMismatch);
    }

    // A planned successor is kept, so an interrupted run makes the key for the same id again.
    std::uint64_t successorId = consumption.successorPrekeyId;
    // Spent id 7 without a plan gives 8. At 4294967295 nothing is added, so the id stays 0 and the
    // next test reports exhaustion.
    if (successorId == 0 && prekeyId < kMaxLifecyclePrekeyId) successorId = std::uint64_t{prekeyId} + 1;
    if (successorId == 0 || successorId == prekeyId) {
        return successorAnswer(SuccessorStatus::noSuccessor, kIdExhausted);
    }
    std::optional<OneTimePrekey> successor = keyGenerator_.generateOneTimePrekey(successorId);
    // The generator must return exactly the requested id, since a later run recognises the new set
    // by that id.
    if (!successor || !prekeyIdInRange(successor->id) || successor->id != successorId ||
        successor->publicKey.empty() || successor->privateKey.empty()) {
        return successorAnswer(SuccessorStatus::noSuccessor, kGenerationFailed);
    }
    const auto successorId32 = static_cast<std::uint32_t>(successorId);
    // Without this id on the record, a run stopped right after the replacement would later meet an
    // unknown id in the set and answer keySetChanged.
    if (!consumptions_.setOneTimePrekeySuccessor(envelopeId, prekeyId, successorId32)) {
        return successorAnswer(SuccessorStatus::storageFailed, kSuccessorPlanFailed);
    }

    // Only the three prekey fields change; the rest of the set goes back as it was loaded.
    keySet->oneTimePrekeyId = successor->id;
    keySet->oneTimePrekeyPublicKey = successor->publicKey;
    keySet->oneTimePrekeyPrivateKey = successor->privateKey;
    // The spent id goes along as the expected one, because the set was loaded before the key was
    // generated.
    const DeviceKeySetReplace replace = secureStorage_.replaceDeviceKeySetIfPrekey(prekeyId, *keySet);
    if (replace == DeviceKeySetReplace::otherPrekey) {
        return successorAnswer(SuccessorStatus::keySetChanged, kSecureOwnerChanged);
    }
    if (replace != DeviceKeySetReplace::replaced) {
        return successorAnswer(SuccessorStatus::replaceFailed, kSecureReplaceFailed);
    }
    if (!consumptions_.completeOneTimePrekeyConsumption(envelopeId, prekeyId, successorId32)) {
        // The set is already written here, so replaced is true despite the failure; the next call
        // finds the successor in place and only closes the record.
        return successorAnswer(SuccessorStatus::storageFailed, kIntentCompleteFailed, true);
    }
    return successorAnswer(SuccessorStatus::done, {}, true);
}

}  // namespace vesk::runtime
