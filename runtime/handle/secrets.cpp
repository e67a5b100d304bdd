/*
 * Keeps the device key set, the media identity secret, the registration key and the owner markers
 * as named items in the host's secret storage; account master keys are passed on to masters_.
 * Items are read through loadItem and written in create, replace or compare-and-swap mode. Apart
 * from the device key set, a create that does not succeed is followed by a new read, so the stored
 * value decides between two writers. The crypto context is shared, so decoding and random draws
 * run under contextMutex_, while host calls are made outside it.
 */
#include "handle/secrets.h"

#include "device/device_key_set_record.h"
#include "handle/c_views.h"
#include "core/context_lock.h"
#include "handle/handle_limits.h"
#include "handle/host_secret_write.h"
#include "handle/host_value.h"
#include "handle/secure_item_names.h"
#include "ports/secure_storage_limits.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

// A view and not a copy: the text must outlive the span.
std::span<const std::uint8_t> secretTextBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The generic load of an item: missing, failed, or 1..16384 bytes. An empty name fails without
// a host call.
HostSecretValue loadItem(const VeskRuntimePlatformV1& platform, std::string_view name) {
    if (name.empty()) return {};
    return readHostSecret(platform.readSecret, platform.userData, textViewOf(name), kSecretMaxBytes);
}

// The item holds either the key or, once the key is saved, a marker in its place. Length is tested
// first, so the marker must never be kRegistrationKeyBytes long or it would be taken for a key.
// Other content is failed and not missing, which keeps createRegistrationKey from writing over it.
RegistrationKeyLoad registrationKeyOf(const HostSecretValue& value) {
    RegistrationKeyLoad load;
    if (value.status == HostValueStatus::notFound) {
        load.status = RegistrationKeyStatus::missing;
    } else if (value.status != HostValueStatus::read) {
        load.status = RegistrationKeyStatus::failed;
    } else if (value.bytes.size() == kRegistrationKeyBytes) {
        load.status = RegistrationKeyStatus::present;
        load.key = value.bytes;
    } else if (std::ranges::equal(value.bytes.bytes(), secretTextBytes(kRegistrationKeySavedMarker))) {
        load.status = RegistrationKeyStatus::saved;
    } else {
        load.status = RegistrationKeyStatus::failed;
    }
    return load;
}

// Missing, failed and wrongly sized values all become nullopt; the caller must look at the status
// first if it needs to tell them apart.
MediaIdentitySecret mediaIdentitySecretOf(HostSecretValue&& value) {
    if (value.status != HostValueStatus::read || value.bytes.size() != kMediaIdentitySecretBytes) return std::nullopt;
    return std::move(value.bytes);
}

}  // namespace

// The context and its mutex are kept as plain pointers and must outlive this object. The media
// identity secret and registration key have names made from the profile name; the device key set
// and the markers use fixed names.
Secrets::Secrets(const VeskRuntimePlatformV1& platform, crypto::CryptoCoreContext* context, std::string_view profileName,
                 std::mutex* contextMutex)
    : platform_(platform),
      context_(context),
      contextMutex_(contextMutex),
      mediaIdentitySecretItem_(scopedItemName(kMediaIdentitySecretItemPrefix, profileName)),
      registrationKeyItem_(scopedItemName(kRegistrationKeyItemPrefix, profileName)),
      masters_(platform, profileName) {}

// A missing item, a failed read and a record that does not decode all give nullopt, so an empty
// answer does not prove that no key set is stored.
std::optional<DeviceKeySet> Secrets::loadDeviceKeySet() {
    const HostSecretValue stored = loadItem(platform_, kDeviceKeySetItem);
    if (stored.status != HostValueStatus::read) return std::nullopt;
    return withContext(contextMutex_, [&] { return decodeDeviceKeySet(context_, stored.bytes.bytes()); });
}

// The record is encoded before the host is called, so a key set that cannot be encoded leaves the
// stored item as it was.
bool Secrets::storeDeviceKeySet(const DeviceKeySet& keySet, HostSecretMode mode) {
    const std::optional<SensitiveBytes> record = encodeDeviceKeySet(keySet);
    if (!record) return false;
    return hostAnswered(writeHostSecret(platform_, kDeviceKeySetItem, record->bytes(), mode), HostAnswer::success);
}

bool Secrets::createDeviceKeySet(const DeviceKeySet& keySet) { return storeDeviceKeySet(keySet, HostSecretMode::create); }

bool Secrets::replaceDeviceKeySet(const DeviceKeySet& keySet) { return storeDeviceKeySet(keySet, HostSecretMode::replace); }

// Guards the swap twice: the prekey id is compared here, and the host then compares the stored
// bytes. With 7 expected and 8 stored, nothing is written; with 7 stored but changed by another
// writer before the write, the host answers conflict. Both give otherPrekey, so that answer means
// reload and decide again.
DeviceKeySetReplace Secrets::replaceDeviceKeySetIfPrekey(std::uint64_t expectedPrekeyId, const DeviceKeySet& keySet) {
    const HostSecretValue stored = loadItem(platform_, kDeviceKeySetItem);
    if (stored.status != HostValueStatus::read) return DeviceKeySetReplace::failed;
    const std::optional<DeviceKeySet> current =
        withContext(contextMutex_, [&] { return decodeDeviceKeySet(context_, stored.bytes.bytes()); });
    if (!current) return DeviceKeySetReplace::failed;
    if (current->oneTimePrekeyId != expectedPrekeyId) return DeviceKeySetReplace::otherPrekey;
    const std::optional<SensitiveBytes> record = encodeDeviceKeySet(keySet);
    if (!record) return DeviceKeySetReplace::failed;
    // Uses the bytes as the host returned them, not a new encoding of current, which might differ
    // and make the comparison fail.
    const std::optional<SensitiveBytes> payload = compareAndSwapPayload(stored.bytes.bytes(), record->bytes());
    if (!payload) return DeviceKeySetReplace::failed;
    const std::int32_t answer =
        writeHostSecret(platform_, kDeviceKeySetItem, payload->bytes(), HostSecretMode::compareAndSwap);
    if (hostAnswered(answer, HostAnswer::success)) return DeviceKeySetReplace::replaced;
    if (hostAnswered(answer, HostAnswer::conflict)) return DeviceKeySetReplace::otherPrekey;
    return DeviceKeySetReplace::failed;
}

MediaIdentitySecret Secrets::loadOrCreateMediaIdentitySecret() {
    HostSecretValue stored = loadItem(platform_, mediaIdentitySecretItem_);
    // Only a missing item leads to a new secret. A failed read or a value of the wrong size gives
    // nullopt, and the stored item stays untouched.
    if (stored.status != HostValueStatus::notFound) return mediaIdentitySecretOf(std::move(stored));

    std::vector<std::uint8_t> drawn(kMediaIdentitySecretBytes);
    const crypto::CryptoRandomStatus random =
        withContext(contextMutex_, [&] { return crypto::cryptoRandomBytes(context_, drawn.data(), drawn.size()); });
    // Wrapped before the random status is tested, so the drawn bytes are held as SensitiveBytes on
    // the failing path too.
    const SensitiveBytes secret(std::move(drawn));
    if (random != crypto::kRandomOk) return std::nullopt;
    if (hostAnswered(writeHostSecret(platform_, mediaIdentitySecretItem_, secret.bytes(), HostSecretMode::create),
                     HostAnswer::success)) {
        return secret;
    }
    // Another writer may have created it meanwhile: the stored secret is the one.
    return mediaIdentitySecretOf(loadItem(platform_, mediaIdentitySecretItem_));
}

AccountMasterKeyLoad Secrets::loadAccountMasterKey(std::int32_t generation) { return masters_.load(generation); }

AccountMasterStore Secrets::storeAccountMasterKey(std::int32_t generation, std::span<const std::uint8_t> master) {
    return masters_.store(generation, master);
}

RegistrationKeyLoad Secrets::loadRegistrationKey() {
    return registrationKeyOf(loadItem(platform_, registrationKeyItem_));
}

// Stores the key only if the item is missing. An existing key or the saved marker wins, so the
// caller must go on with the returned load and not with the key it passed in.
RegistrationKeyLoad Secrets::createRegistrationKey(std::span<const std::uint8_t> key) {
    if (key.size() != kRegistrationKeyBytes) return {};
    const HostSecretValue stored = loadItem(platform_, registrationKeyItem_);
    if (stored.status != HostValueStatus::notFound) return registrationKeyOf(stored);
    if (hostAnswered(writeHostSecret(platform_, registrationKeyItem_, key, HostSecretMode::create),
                     HostAnswer::success)) {
        RegistrationKeyLoad created;
        created.status = RegistrationKeyStatus::present;
        created.key = SensitiveBytes(std::vector<std::uint8_t>(key.begin(), key.end()));
        return created;
    }
    // The create did not succeed, perhaps because another writer came first: the answer is
    // whatever the item holds now, which may be another key.
    return loadRegistrationKey();
}

// Swaps the stored key for the saved marker, and only if the item still holds the key just read.
// Calling it again is harmless: an item already marked answers true without a write.
bool Secrets::markRegistrationKeySaved() {
    std::optional<SensitiveBytes> payload;
    {
        // The inner block ends the life of this copy of the key before the host is called; only
        // the payload is carried on.
        const RegistrationKeyLoad current = loadRegistrationKey();
        if (current.status == RegistrationKeyStatus::saved) return true;
        if (current.status != RegistrationKeyStatus::present) return false;
        payload = compareAndSwapPayload(current.key.bytes(), secretTextBytes(kRegistrationKeySavedMarker));
    }
    if (payload && hostAnswered(writeHostSecret(platform_, registrationKeyItem_, payload->bytes(),
                                                HostSecretMode::compareAndSwap),
                                HostAnswer::success)) {
        return true;
    }
    // A swap lost to another caller that set the marker still counts as success.
    return loadRegistrationKey().status == RegistrationKeyStatus::saved;
}

namespace {

// Any value other than storageOwner selects the logout layout item, so a new marker needs its own
// case here.
std::string_view markerItem(Secrets::OwnerMarker marker) {
    return marker == Secrets::OwnerMarker::storageOwner ? kStorageOwnerMarkerItem : kLogoutLayoutMarkerItem;
}

// The whole value must match byte for byte: a stored "ab" against "abc" is anotherOwner. A failed
// read stays apart from missing, since missing allows a claim to write.
Secrets::OwnerClaim compareMarker(const HostSecretValue& stored, std::string_view value) {
    if (stored.status == HostValueStatus::notFound) return Secrets::OwnerClaim::missing;
    if (stored.status != HostValueStatus::read) return Secrets::OwnerClaim::failed;
    return std::ranges::equal(stored.bytes.bytes(), secretTextBytes(value)) ? Secrets::OwnerClaim::ours
                                                                            : Secrets::OwnerClaim::anotherOwner;
}

}  // namespace

// Only reads. An empty or overlong value is refused before the host is asked.
Secrets::OwnerClaim Secrets::checkProfileStorageOwner(std::string_view value, OwnerMarker marker) {
    if (value.empty() || value.size() > kStorageLabelMaxBytes) return OwnerClaim::failed;
    return compareMarker(loadItem(platform_, markerItem(marker)), value);
}

Secrets::OwnerClaim Secrets::claimProfileStorageOwner(std::string_view value, OwnerMarker marker) {
    const OwnerClaim checked = checkProfileStorageOwner(value, marker);
    // Ours, anotherOwner and failed are final, so a marker that exists is never written over.
    if (checked != OwnerClaim::missing) return checked;
    if (hostAnswered(writeHostSecret(platform_, markerItem(marker), secretTextBytes(value), HostSecretMode::create),
                     HostAnswer::success)) {
        return OwnerClaim::ours;
    }
    // Another open may have written it meanwhile: what is stored now decides.
    const OwnerClaim reread = compareMarker(loadItem(platform_, markerItem(marker)), value);
    // Still missing after an unsuccessful create means the write itself failed, so a claim never
    // answers missing.
    return reread == OwnerClaim::missing ? OwnerClaim::failed : reread;
}

}  // namespace vesk::runtime
