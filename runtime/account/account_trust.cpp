// The shape rules of a trust snapshot of another account (account_trust.h).
#include "account/account_trust.h"

#include "account/account_identifiers.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <unordered_set>

namespace vesk::runtime {
namespace {

constexpr std::uint8_t kTrustUncompressedPoint = 0x04;

bool isTrustPublicPoint(const SensitiveBytes& key) {
    // The length is tested first, so the first byte is read only from a key of full size.
    return key.size() == kAccountPublicKeyBytes && key.data()[0] == kTrustUncompressedPoint;
}

bool trustKeyHasShape(const AccountSecurityKey& key) {
    // Requiring a generation of at least 1 here is what lets isValidTrustSnapshot cast generations
    // to unsigned without changing their value.
    return key.generation >= 1 && isTrustPublicPoint(key.encryptionKey) && isTrustPublicPoint(key.signingKey);
}

bool sameKeyBytes(const SensitiveBytes& a, const SensitiveBytes& b) {
    return std::ranges::equal(a.bytes(), b.bytes());
}

}  // namespace

bool sameKeyMaterial(const AccountSecurityKey& a, const AccountSecurityKey& b) {
    return a.generation == b.generation && sameKeyBytes(a.encryptionKey, b.encryptionKey) &&
           sameKeyBytes(a.signingKey, b.signingKey);
}

bool isValidTrustSnapshot(const AccountTrustSnapshot& s) {
    // The four marks must not decrease from dismissed to highWater: 3, 3, 4, 5 passes, while 4, 3,
    // 4, 5 fails because more was dismissed than noticed.
    if (s.noticeBaseline > s.highWater || s.notice > s.noticeBaseline || s.dismissed > s.notice) return false;
    if (!isNonNilUuidText(s.userId) || !isCanonicalDecimalId(s.securityId)) return false;
    if (s.revision < 1 || s.highWater > kTrustMaxGeneration || s.keys.size() > kTrustMaxActiveKeys) return false;

    std::unordered_set<std::int32_t> generations;
    std::int32_t largest = 0;
    for (const AccountSecurityKey& key : s.keys) {
        if (!trustKeyHasShape(key) || key.state < AccountKeyState::accepted || key.state > AccountKeyState::revoked) {
            return false;
        }
        if (static_cast<std::uint32_t>(key.generation) > s.highWater) return false;
        // insert reports false when the generation is already in the set, which refuses a
        // duplicate.
        if (!generations.insert(key.generation).second) return false;
        if (s.revoked && key.state != AccountKeyState::revoked) return false;
        largest = std::max(largest, key.generation);
    }
    // Decided before the comparison below, because an empty list leaves largest at 0, which would
    // match a highWater of 0 even without revocation.
    if (s.keys.empty()) return s.revoked && s.highWater == 0 && !s.pendingKey;
    // No key lies above the mark by now, so this demands that one reaches it. Gaps are allowed:
    // generations 1 and 3 pass with a highWater of 3 and fail with 4.
    if (static_cast<std::uint32_t>(largest) != s.highWater) return false;
    if (s.pendingKey) {
        const AccountSecurityKey& pending = *s.pendingKey;
        // Lying above highWater also keeps the pending generation distinct from that of each
        // listed key.
        if (!trustKeyHasShape(pending) || static_cast<std::uint32_t>(pending.generation) <= s.highWater ||
            pending.state != AccountKeyState::accepted) {
            return false;
        }
    }
    return true;
}

}  // namespace vesk::runtime
