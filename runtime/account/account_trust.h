// The rules a trust snapshot of another account must keep to be stored or returned.
#pragma once

#include "ports/account_limits.h"
#include "ports/account_trust_snapshot.h"

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

// True when:
// - dismissed <= notice <= noticeBaseline <= highWater, highWater <= 2147483647;
// - userId is a non-nil UUID text, securityId a canonical decimal id, revision >= 1;
// - at most 64 keys, each of generation 1..highWater (no two alike), state 1..3, both keys
//   65-byte uncompressed points (first byte 0x04), and every key in state 3 when revoked;
// - without keys: revoked, highWater 0 and no pending key; with keys: the largest generation
//   is the high water;
// - a pending key has a generation above the high water, state 1 and keys of the same shape.
bool isValidTrustSnapshot(const AccountTrustSnapshot& snapshot);

// Same generation and the same bytes of both keys; the state is not compared. A stored key keeps
// its material for good, so the store refuses a save that changes it.
bool sameKeyMaterial(const AccountSecurityKey& a, const AccountSecurityKey& b);

}  // namespace vesk::runtime
