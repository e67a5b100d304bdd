// Sealed account text copies for the inbound benchmarks: one trusted sender writing to the own
// account of a benchmark profile, each copy sealed exactly as a peer's client seals it.
#pragma once

#include "crypto/account/account_keys.h"
#include "crypto_engine/crypto_core_handle.h"
#include "ports/account_inbound_envelope_v2.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::bench {

inline constexpr char kOwnUserId[] = "b0000000-0000-4000-8000-00000000000b";
inline constexpr char kOwnSecurityId[] = "2002";
inline constexpr char kSenderUserId[] = "a0000000-0000-4000-8000-00000000000a";
inline constexpr char kSenderSecurityId[] = "1001";
inline constexpr char kSenderDeviceId[] = "ad000000-0000-4000-8000-00000000000a";
inline constexpr char kChatId[] = "c0000000-0000-4000-8000-00000000000c";

// "<prefix>0000000-0000-4000-8000-<index, 12 digits>".
std::string uuid(char prefix, int index);

// The signed capability bundle text of generation 1 of these keys; empty on failure.
std::string bundleOf(const vesk::crypto::AccountKeyPairs& keys, const char* userId, const char* securityId);

// A recipient copy of text message `index`, sealed by the sender to the own encryption key.
std::optional<vesk::runtime::AccountInboundEnvelopeV2> sealedCopy(const vesk::runtime::CryptoCoreHandle& handle,
                                                                  const vesk::crypto::AccountKeyPairs& sender,
                                                                  const std::uint8_t* ownEncryptionKey, int index);

}  // namespace vesk::bench
