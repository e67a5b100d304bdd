// What a caller does next with an account status: one table of 11 statuses by 6 contexts.
//
// The context is a number of AccountOperation, so that callers with their own names for the same
// contexts pass their numbers. A status outside 1..11 is RuntimeRejected in every context; so is
// any status with a context outside 0..5 (no such caller exists). The flag matters only for status
// 5 in context 4 (completion of a sent row): Proceed with it, RuntimeRejected without.
#pragma once

#include "kit/numbers.h"

#include <cstdint>

namespace vesk::kit {

// The runtime's answer to an account-security operation, as the C interface numbers it (the
// runtime's own answer + 1). Results carry it as a number; the facade also answers
// StaleGeneration itself, without calling the runtime, for a generation that is not current.
enum class AccountStatus : std::uint32_t {
    Done = 1,
    NotFound = 2,  // no entry, no row, nothing to disclose
    Invalid = 3,
    Conflict = 4,
    Refused = 5,  // also: a trust read whose stored trust carries the attention flag
    Rejected = 6,
    Failed = 7,       // a crypto deferral in the copies pass
    Unavailable = 8,  // a storage deferral in the copies pass
    StaleGeneration = 9,
    Exhausted = 10,
    RolledBack = 11,
};

// What a caller does next with an account status (classifyAccountStatus).
enum class AccountDisposition : std::uint32_t {
    Proceed = 0,          // continue
    NothingPending = 1,   // the queue is empty
    SkipItem = 2,         // move past this one envelope or row
    RefuseRequest = 3,    // the request itself cannot be honoured
    StaleLifecycle = 4,   // the runtime generation is gone
    RetryLater = 5,       // transient; try the pass again later
    RuntimeRejected = 6,  // the runtime refused in a way the caller cannot recover from
};

// The caller's context of an account status (classifyAccountStatus takes it as a number, so
// callers with their own names for these contexts pass their numbers).
enum class AccountOperation : std::uint32_t {
    Listing = 0,             // a queue step: pending rows or entries, the copies pass, history
    RowStep = 1,             // adoption and processing of envelopes
    TrustRead = 2,           // trust
    Completion = 3,          // confirmation of answers
    FailureRecord = 4,       // completion of a sent row (the caller's flag applies)
    ConversationCreate = 5,  // the conversation service's create
};

AccountDisposition classifyAccountStatus(std::uint32_t status, std::uint32_t context, bool flag);

// Whether `status` is an account status at all (1..11).
constexpr bool isAccountStatus(std::uint32_t status) {
    return status >= numberOf(AccountStatus::Done) && status <= numberOf(AccountStatus::RolledBack);
}

}  // namespace vesk::kit
