/*
 * Keeps device keys, account masters, a media identity secret and a registration key in public
 * members that a test can set or inspect directly. Master loads, master stores and the conditional
 * device key replace count the call, then give a forced answer if one is set, and only then look
 * at the stored state. The registration key moves one way through these methods: missing, present,
 * saved. Nothing here locks, so calls from several threads need ordering from outside.
 */
#include "memory_secure_key_storage.h"

namespace vesk::runtime::testing {

std::optional<DeviceKeySet> MemorySecureKeyStorage::loadDeviceKeySet() { return deviceKeys; }

bool MemorySecureKeyStorage::createDeviceKeySet(const DeviceKeySet& keySet) {
    // Creating never overwrites, while replaceDeviceKeySet needs a set to be there already.
    if (deviceKeys) return false;
    deviceKeys = keySet;
    return true;
}

MediaIdentitySecret MemorySecureKeyStorage::loadOrCreateMediaIdentitySecret() {
    // The first call fixes the secret and later calls return copies of the same bytes; a value the
    // test set beforehand is kept.
    if (!mediaIdentitySecret) mediaIdentitySecret = std::vector<std::uint8_t>(32, 0x6D);
    return SensitiveBytes(std::vector<std::uint8_t>(*mediaIdentitySecret));
}

AccountMasterKeyLoad MemorySecureKeyStorage::loadAccountMasterKey(std::int32_t generation) {
    ++masterLoads;
    AccountMasterKeyLoad load;
    if (loadFailure) {
        load.status = *loadFailure;
        return load;
    }
    const auto found = masters.find(generation);
    if (found == masters.end()) {
        load.status = RecordLoadStatus::none;
        return load;
    }
    load.status = RecordLoadStatus::found;
    load.bytes = SensitiveBytes(std::vector<std::uint8_t>(found->second));
    return load;
}

AccountMasterStore MemorySecureKeyStorage::storeAccountMasterKey(std::int32_t generation,
                                                                 std::span<const std::uint8_t> master) {
    ++masterStores;
    if (storeFailure) return *storeFailure;
    if (generation < 1 || master.size() != 32) return AccountMasterStore::failed;
    const std::vector<std::uint8_t> bytes(master.begin(), master.end());
    // emplace leaves an existing entry alone, so storing the same bytes twice for generation 1
    // answers stored both times, while other bytes answer differs and the first master stays.
    const auto [found, inserted] = masters.emplace(generation, bytes);
    if (inserted) return AccountMasterStore::stored;
    return found->second == bytes ? AccountMasterStore::stored : AccountMasterStore::differs;
}

RegistrationKeyLoad MemorySecureKeyStorage::loadRegistrationKey() {
    RegistrationKeyLoad load;
    // Saved is tested before present and returns no key bytes, since they are dropped once the key
    // is marked saved.
    if (registrationKeySaved) {
        load.status = RegistrationKeyStatus::saved;
    } else if (registrationKey) {
        load.status = RegistrationKeyStatus::present;
        load.key = SensitiveBytes(std::vector<std::uint8_t>(*registrationKey));
    } else {
        load.status = RegistrationKeyStatus::missing;
    }
    return load;
}

RegistrationKeyLoad MemorySecureKeyStorage::createRegistrationKey(std::span<const std::uint8_t> key) {
    if (key.size() != 10) return {};
    // The first key wins: a later call gets the stored key back instead of the one it offered, or
    // the saved status without a key.
    if (!registrationKey && !registrationKeySaved) registrationKey.emplace(key.begin(), key.end());
    return loadRegistrationKey();
}

bool MemorySecureKeyStorage::markRegistrationKeySaved() {
    // Marking again after a save still succeeds; it is refused only when there has been no key at
    // all.
    if (!registrationKey && !registrationKeySaved) return false;
    registrationKey.reset();
    registrationKeySaved = true;
    return true;
}

bool MemorySecureKeyStorage::replaceDeviceKeySet(const DeviceKeySet& keySet) {
    if (!deviceKeys) return false;
    deviceKeys = keySet;
    return true;
}

DeviceKeySetReplace MemorySecureKeyStorage::replaceDeviceKeySetIfPrekey(std::uint64_t expectedPrekeyId,
                                                                        const DeviceKeySet& keySet) {
    ++replaces;
    if (replaceAnswer) return *replaceAnswer;
    if (!deviceKeys) return DeviceKeySetReplace::failed;
    // The set changes only while it still holds the prekey the caller expects: with 7 expected and
    // 8 stored, the stored set stays as it is.
    if (deviceKeys->oneTimePrekeyId != expectedPrekeyId) return DeviceKeySetReplace::otherPrekey;
    deviceKeys = keySet;
    return DeviceKeySetReplace::replaced;
}

}  // namespace vesk::runtime::testing
