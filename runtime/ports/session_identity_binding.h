// The identity key a crypto session was authorised for: one row per session key of
// session_identity_binding, tied to its remote device's trust row. The numbers are stored, so
// they never change.
#pragma once

#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

enum class SessionBindingState : std::uint32_t {
    active = 0,
    blocked = 1,
};

// Why a binding was blocked; none exactly while it is active.
enum class BindingBlockReason : std::uint32_t {
    none = 0,
    identityUnavailable = 1,
    identityChanged = 2,
    identityRevoked = 3,
    revisionRollback = 4,
    bindingConflict = 5,
};

struct SessionIdentityBinding {
    // Opaque bytes (NUL bytes included), stored as a BLOB; non-empty.
    std::string sessionKey;
    std::string remoteUserNumber;  // canonical decimal, as in RemoteIdentityRecord
    std::string remoteDeviceId;    // non-empty
    std::string authorizedIdentityPublicKey;  // non-empty
    std::uint64_t authorizedTrustRevision = 0;  // 1..INT64_MAX
    SessionBindingState state = SessionBindingState::active;
    BindingBlockReason blockReason = BindingBlockReason::none;

    // Every field within its rule, the state and reason paired (remote_identity_rules.cpp).
    bool isValid() const;
    bool operator==(const SessionIdentityBinding&) const = default;
};

// (active, none) or (blocked, a reason 1..5), given as the stored numbers.
bool isValidBindingStatePair(std::int64_t state, std::int64_t reason);
// A reason a binding may be blocked with: 1..5.
bool isBlockingReason(std::uint32_t reason);

struct SessionIdentityBindingLoadResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<SessionIdentityBinding> binding;  // present only when found
    // Empty unless failed: "invalid_session_key", "corrupt_binding_record", "binding_load_failed".
    std::string reason;
};

// The answer of the binding insert.
enum class BindingInsert : std::uint32_t {
    inserted = 0,
    alreadyBound = 1,  // a binding of this session key exists; it is left unchanged
    failed = 2,        // invalid, no trust row, refused inside an explicit transaction, or failed
};

}  // namespace vesk::runtime
