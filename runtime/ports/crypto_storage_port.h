// Storage of the direct-message crypto sessions, keyed by session key.
//
// The session key is an opaque byte string carried in a string_view (its bytes exactly, NUL
// bytes included) and always bound as a BLOB, so a key stored as TEXT never matches. A record is
// the crypto core's serialized session state: key material, opaque to the store.
#pragma once

#include "ports/record_load_status.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::runtime {

enum class CryptoSessionSave : std::uint32_t {
    saved = 0,
    failed = 2,  // the number of RecordLoadStatus::failed
};

class CryptoStoragePort {
public:
    virtual ~CryptoStoragePort() = default;

    // Reads the record stored under `sessionKey` into `record` (wiped and cleared first).
    // found: the record is filled, never empty; failed: an empty or overlong key, a stored
    // record that is not a non-empty BLOB, or a failed statement. Allowed inside or outside an
    // explicit transaction.
    virtual RecordLoadStatus loadCryptoSession(std::string_view sessionKey, std::vector<std::uint8_t>& record) = 0;

    // Inserts or replaces the record under `sessionKey` inside the explicit transaction the
    // calling thread owns; the key equal to the transaction's label counts for its commit.
    // failed: outside the owner's transaction, an empty key or record, or a failed statement
    // (nothing written).
    virtual CryptoSessionSave saveCryptoSession(std::string_view sessionKey, std::span<const std::uint8_t> record) = 0;

protected:
    CryptoStoragePort() = default;
    CryptoStoragePort(const CryptoStoragePort&) = default;
    CryptoStoragePort& operator=(const CryptoStoragePort&) = default;
};

}  // namespace vesk::runtime
