// The fixed sizes of the direct outbox's history archive contexts: what a sealed copy of a sent
// message for the recipient's (or the sender's own) history carries. The archive context tables
// hold the same sizes in their CHECKs, so a size changes only with a new format.
#pragma once

#include <cstddef>

namespace vesk::runtime {

inline constexpr std::size_t kHistoryPublicKeyBytes = 65;         // an uncompressed P-256 point
inline constexpr std::size_t kHistoryNonceBytes = 12;             // the AES-GCM nonce
inline constexpr std::size_t kHistoryCiphertextMinBytes = 16;     // at least the AES-GCM tag
inline constexpr std::size_t kHistorySignatureMinBytes = 8;       // the shortest DER ECDSA signature kept
inline constexpr std::size_t kHistorySignatureMaxBytes = 128;     // and the longest

}  // namespace vesk::runtime
