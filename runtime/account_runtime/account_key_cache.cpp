/*
 * Hands out account key pairs, deriving them only when the master just loaded is not the one an
 * entry was built from. A request loads the master before it takes the mutex, drops entries left
 * by another runtime generation, then finds the entry of its key generation and either copies the
 * held pairs or derives and stores new ones.
 */
#include "account_runtime/account_key_cache.h"

#include "crypto/account/account_keys.h"

#include <cstddef>
#include <span>
#include <vector>

namespace vesk::runtime {
namespace {

// Compares every byte whatever the first difference is.
bool sameMaster(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) {
        return false;
    }
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
    }
    return difference == 0;
}

}  // namespace

AccountSecurityStatus AccountKeyCache::keysFor(SecureKeyStoragePort& secureKeys, crypto::CryptoCoreContext* context,
                                               RuntimeGeneration runtimeGeneration, std::int32_t keyGeneration,
                                               DerivedAccountKeys& out) {
    AccountMasterKeyLoad master = secureKeys.loadAccountMasterKey(keyGeneration);
    if (master.status == RecordLoadStatus::none) return AccountSecurityStatus::refused;
    if (master.status != RecordLoadStatus::found || master.bytes.size() != crypto::kAccountMasterLength) {
        return AccountSecurityStatus::unavailable;
    }
    std::lock_guard guard(mutex_);
    // The test is inequality, so an earlier generation empties the cache as well. The assignment
    // follows the clearing because clearLocked sets generation_ to 0.
    if (generation_ != runtimeGeneration) {
        clearLocked();
        generation_ = runtimeGeneration;
    }
    Entry* entry = nullptr;
    for (Entry& candidate : entries_) {
        if (candidate.keyGeneration == keyGeneration) {
            entry = &candidate;
        }
    }
    crypto::accountKeysWipe(&out.pairs);
    if (entry != nullptr && sameMaster(entry->master.bytes(), master.bytes.bytes())) {
        out.pairs = entry->keys.pairs;
        return AccountSecurityStatus::ok;
    }
    out.pairs = crypto::accountKeysDerive(context, {master.bytes.data(), master.bytes.size()});
    ++derivations_;
    if (out.pairs.status != crypto::kCryptoOk) {
        return AccountSecurityStatus::failed;
    }
    // Reached only after a successful derivation, so a failed one leaves the entries as they were.
    // A changed master reuses its entry, which keeps one entry per key generation.
    if (entry == nullptr) {
        entry = &entries_.emplace_back();
        entry->keyGeneration = keyGeneration;
    }
    entry->master = master.bytes;
    crypto::accountKeysWipe(&entry->keys.pairs);
    entry->keys.pairs = out.pairs;
    return AccountSecurityStatus::ok;
}

void AccountKeyCache::generationEnded(RuntimeGeneration generation) noexcept {
    std::lock_guard guard(mutex_);
    // 0 means nothing is held. With entries of generation 7, the end of 6 changes nothing, while
    // the end of 7 or 8 clears them.
    if (generation_ != 0 && generation >= generation_) {
        clearLocked();
    }
}

std::uint64_t AccountKeyCache::derivations() {
    std::lock_guard guard(mutex_);
    return derivations_;
}

void AccountKeyCache::clearLocked() noexcept {
    entries_.clear();  // each entry wipes its master and its key pairs as it goes
    generation_ = 0;
}

}  // namespace vesk::runtime
