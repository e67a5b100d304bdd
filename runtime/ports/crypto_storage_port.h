// Storage of the direct-message crypto sessions, keyed by session key.
//
// The session key is an opaque byte string carried in a string_view (its bytes exactly, NUL
// bytes included) and always bound as a BLOB, so a key stored as TEXT never matches. A record is
// the crypto core's serialized session state: key material, opaque to the store.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::runtime {

class CryptoStoragePort {
public:
    virtual ~CryptoStoragePort() = default;

    // Reads the record stored under `sessionKey` into `record` (wiped and cleared first).
    // 0 found (record filled, never empty), 1 not found, 2 an empty or overlong key, a stored
    // record that is not a non-empty BLOB, or a failed statement. Allowed inside or outside an
    // explicit transaction.
    virtual std::uint32_t loadCryptoSession(std::string_view sessionKey, std::vector<std::uint8_t>& record) = 0;

    // Inserts or replaces the record under `sessionKey` inside the explicit transaction the
    // calling thread owns; the key equal to the transaction's label counts for its commit.
    // 0 saved; 2 outside the owner's transaction, an empty key or record, or a failed statement
    // (nothing written).
    virtual std::uint32_t saveCryptoSession(std::string_view sessionKey, std::span<const std::uint8_t> record) = 0;

protected:
    CryptoStoragePort() = default;
    CryptoStoragePort(const CryptoStoragePort&) = default;
    CryptoStoragePort& operator=(const CryptoStoragePort&) = default;
};

}  // namespace vesk::runtime
