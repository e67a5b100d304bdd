// The trust this device keeps in one remote device's identity key: one row per (user number,
// device id) of remote_identity_trust. The numbers are stored, so they never change.
#pragma once

#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime {

enum class RemoteIdentityTrustState : std::uint32_t {
    unverified = 0,
    verified = 1,
    revoked = 2,
    pendingVerification = 3,
};

struct RemoteIdentityRecord {
    std::string remoteUserNumber;   // canonical decimal: 1..19 digits, no leading zero, <= INT64_MAX
    std::string remoteDeviceId;     // non-empty
    std::string identityPublicKey;  // non-empty
    RemoteIdentityTrustState state = RemoteIdentityTrustState::unverified;
    std::uint64_t revision = 0;     // 1..INT64_MAX

    // Every field within its rule above (remote_identity_rules.cpp).
    bool isValid() const;
    bool operator==(const RemoteIdentityRecord&) const = default;
};

// The (user number, device id) key of a trust row is canonical and complete.
bool isValidTrustKey(std::string_view remoteUserNumber, std::string_view remoteDeviceId);

struct RemoteIdentityLoadResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<RemoteIdentityRecord> record;  // present only when found
    // Empty unless failed: "invalid_trust_key", "corrupt_trust_record", "trust_load_failed".
    std::string reason;
};

// The answer of the two trust inserts.
enum class TrustRowInsert : std::uint32_t {
    inserted = 0,
    notInserted = 1,  // a row already stood in the way; it is left unchanged
    failed = 2,       // invalid, refused inside an explicit transaction, or a failed statement
};

// The answer of the compare-and-set replacement of a trust row's key and state.
enum class RemoteIdentityKeyReplace : std::uint32_t {
    replaced = 0,
    notFound = 1,
    keyMoved = 2,       // the stored key is not the expected one
    revisionMoved = 3,  // the stored key is, its revision is not
    failed = 4,         // invalid, refused, a stored row outside the rules, or a failed statement
};

}  // namespace vesk::runtime
