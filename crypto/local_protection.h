// Local protection: a value sealed under a per-user key kept on this machine, bound to a label of
// the caller as associated data. Sealed form: kLocalProtectionVersion ‖ nonce(12) ‖ ciphertext ‖
// tag(16), AES-256-GCM with a fresh random nonce per seal, so the sealed form is exactly
// kLocalProtectionOverhead bytes longer than the value. The version byte is not authenticated;
// opening refuses any other value. Opening needs the label that was given when sealing.
#pragma once

#include "crypto/core.h"
#include "crypto/limits.h"

namespace vesk::crypto {

// Seals `value` (may be empty) under the 32-byte `key` with `label` as associated data into `out`,
// whose length must be value.length + kLocalProtectionOverhead. kCryptoOk, or kCryptoInvalidInput
// for a bad span or length, kCryptoProviderFailed; `out` is zero-filled on every failure.
CryptoCoreStatus localProtectionSeal(CryptoCoreContext* ctx, CryptoByteSpan key, CryptoByteSpan label,
                                     CryptoByteSpan value, CryptoOutSpan out);

// Opens a sealed form into `out`, whose length must be sealed.length - kLocalProtectionOverhead.
// kCryptoOk; kCryptoInvalidInput for a bad span, a short input or another version byte;
// kCryptoAuthenticationFailed when the tag does not verify (another key, label or damage);
// kCryptoProviderFailed. `out` is zero-filled on every failure.
CryptoCoreStatus localProtectionOpen(CryptoCoreContext* ctx, CryptoByteSpan key, CryptoByteSpan label,
                                     CryptoByteSpan sealed, CryptoOutSpan out);

}  // namespace vesk::crypto
