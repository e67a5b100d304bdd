// The enrolment request a registering device keeps until the service confirms it (the
// "registration intent"): read back, it is outside bytes, so its two parts are read by fixed
// rules. The body is the one this runtime wrote: the capability bundle as a JSON string member,
// and the escrow object at fixed key texts in the order writeEscrowJson writes them.
#pragma once

#include "ports/account_security_status.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

// The escrow members, decoded.
struct RegistrationIntentEscrow {
    std::vector<std::uint8_t> publicKey;
    std::vector<std::uint8_t> nonce;
    std::vector<std::uint8_t> blob;
    std::vector<std::uint8_t> salt;
};

// The text of the "capabilityBundle" member. A backslash escapes only a double quote or another
// backslash (the bundle's own values hold neither); false when the member is missing,
// unterminated, longer than a capability bundle may be, or holds another escape.
bool readRegistrationIntentBundle(std::string_view intent, std::string& bundleText);

// The escrow object, which must stand exactly once: invalid when it is missing, repeated or out
// of shape, or when its public key is not `encryptionPublicKey`; conflict when its kdfVersion is
// not `kdfVersion` (or, of the right version, it has no salt); ok otherwise.
AccountSecurityStatus readRegistrationIntentEscrow(std::string_view intent, std::uint32_t kdfVersion,
                                                   std::span<const std::uint8_t> encryptionPublicKey,
                                                   RegistrationIntentEscrow& out);

// Reads `key` (which ends with the opening quote of its value) standing exactly at `cursor`, and
// the value up to the next double quote; no escapes. On success the cursor stands past the
// closing quote; otherwise false and nothing moves.
bool readJsonStringField(std::string_view text, std::size_t& cursor, std::string_view key, std::string_view& out);

}  // namespace vesk::runtime
