// The feed signature check: pure Ed25519 (no pre-hash) over kUpdateSignatureContext of
// crypto/labels.h followed by the description bytes, through the crypto core's Ed25519 slot.
#pragma once

#include <QByteArray>

namespace vesk::kit {

// True only when `signature` (64 bytes) verifies under `publicKey` (32 raw bytes) over the
// context followed by `description`; false for any other size, a key that does not decode, and
// when the crypto core cannot be made.
bool verifyUpdateSignature(const QByteArray& publicKey, const QByteArray& description, const QByteArray& signature);

}  // namespace vesk::kit
