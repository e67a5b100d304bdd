/*
 * Loads and stores one key per generation as a single entry in the host's secret store. Both
 * operations first derive the item name and record header from the scope and generation, and stop
 * if either cannot be built. Loading sorts the host's answer into found, none or failed. Storing
 * loads first and creates an entry only on a definite none, so a read error never leads to a
 * write. If another writer gets in between, the entry is read again and compared, so two writers
 * of the same key can both be told it is stored.
 */
#include "handle/host_account_master_key_store.h"

#include "account/account_master_record.h"
#include "handle/c_views.h"
#include "handle/host_secret_write.h"
#include "handle/host_value.h"
#include "handle/secure_item_names.h"

#include <optional>
#include <vector>

namespace vesk::runtime {
namespace {

AccountMasterKeyLoad failedLoad() {
    AccountMasterKeyLoad load;
    load.status = RecordLoadStatus::failed;
    return load;
}

// Both the header and the item name of one entry; empty when either cannot be built.
struct Entry {
    std::vector<std::uint8_t> header;
    std::string name;
};

// An empty name counts as a failure like a missing header, so whoever holds an Entry need not
// check either part again.
std::optional<Entry> entryOf(std::string_view scope, std::int32_t generation) {
    std::optional<std::vector<std::uint8_t>> header = accountMasterRecordHeader(generation, scope);
    if (!header) return std::nullopt;
    Entry entry{std::move(*header), accountMasterItemName(scope, generation)};
    if (entry.name.empty()) return std::nullopt;
    return entry;
}

AccountMasterKeyLoad loadEntry(const VeskRuntimePlatformV1& platform, const Entry& entry) {
    const VeskRuntimeText name = textViewOf(entry.name);
    // The only acceptable length is the header and the key; anything longer fails at sizing.
    const HostSecretValue value =
        readHostSecret(platform.readSecret, platform.userData, name, entry.header.size() + kAccountMasterKeyBytes);
    AccountMasterKeyLoad load;
    // Only the host's plain "not found" becomes none, because store() takes none as leave to
    // create an entry; every other unread value has to stay failed.
    if (value.status == HostValueStatus::notFound) {
        load.status = RecordLoadStatus::none;
        return load;
    }
    if (value.status != HostValueStatus::read) return failedLoad();
    std::optional<SensitiveBytes> key = decodeAccountMasterRecord(value.bytes.bytes(), entry.header);
    if (!key) return failedLoad();
    load.status = RecordLoadStatus::found;
    load.bytes = std::move(*key);
    return load;
}

// Over all 32 bytes, without an early exit.
AccountMasterStore compareStored(const SensitiveBytes& stored, std::span<const std::uint8_t> key) {
    std::uint8_t difference = 0;
    // OR collects the differing bits: 0x0f against 0x0d leaves 0x02, and later equal bytes cannot
    // clear it. `key` is indexed unchecked, so its length must have been verified before, as
    // store() does.
    for (std::size_t i = 0; i < kAccountMasterKeyBytes; ++i) difference |= stored.data()[i] ^ key[i];
    return difference == 0 ? AccountMasterStore::stored : AccountMasterStore::differs;
}

}  // namespace

AccountMasterKeyLoad HostAccountMasterKeyStore::load(std::int32_t generation) const {
    const std::optional<Entry> entry = entryOf(scope_, generation);
    if (!entry) return failedLoad();
    return loadEntry(platform_, *entry);
}

AccountMasterStore HostAccountMasterKeyStore::store(std::int32_t generation, std::span<const std::uint8_t> key) const {
    const std::optional<Entry> entry = entryOf(scope_, generation);
    if (!entry || key.size() != kAccountMasterKeyBytes || platform_.writeSecret == nullptr) {
        return AccountMasterStore::failed;
    }
    const AccountMasterKeyLoad existing = loadEntry(platform_, *entry);
    if (existing.status == RecordLoadStatus::found) return compareStored(existing.bytes, key);
    if (existing.status != RecordLoadStatus::none) return AccountMasterStore::failed;

    const std::optional<SensitiveBytes> record = encodeAccountMasterRecord(entry->header, key);
    if (!record) return AccountMasterStore::failed;
    // Create mode makes the host refuse an entry that appeared after the load above, so a racing
    // writer's key is not overwritten.
    const std::int32_t answer = writeHostSecret(platform_, entry->name, record->bytes(), HostSecretMode::create);
    if (hostAnswered(answer, HostAnswer::success)) return AccountMasterStore::stored;
    if (!hostAnswered(answer, HostAnswer::conflict)) return AccountMasterStore::failed;
    // Another writer created the entry meanwhile: what won decides.
    const AccountMasterKeyLoad winner = loadEntry(platform_, *entry);
    // Even none is a failure here: the host reported a conflict, yet there is no key to compare
    // with.
    if (winner.status != RecordLoadStatus::found) return AccountMasterStore::failed;
    return compareStored(winner.bytes, key);
}

}  // namespace vesk::runtime
