// The inbox blob of a received account copy, and the two derivations its processing needs: the
// message context the crypto core binds the copy to, and the decoded ciphertext and nonce.
//
// The codec is deterministic: equal envelopes give byte-equal blobs, which is how the inbox tells
// a re-delivered copy from a different one under the same key. Blob layout, every number an
// unsigned 64-bit big-endian integer:
//   version (2) | 16 x (length, bytes): accountEnvelopeId, messageId, clientMessageId, chatId,
//   kind, senderUserId, senderSecurityAccountId, senderDeviceId, logicalRecipientUserId,
//   logicalRecipientSecurityAccountId, copyOwnerUserId, copyOwnerSecurityAccountId, header,
//   ciphertext, nonce, createdAt | copyRole | senderSigningGeneration | generation | seq
// Nothing here reports a reason; callers turn a failure into their own.
#pragma once

#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_limits.h"

#include "crypto/account/account_seal.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vesk::runtime {

inline constexpr std::uint64_t kAccountInboundBlobVersion = 2;

// The blob; empty when the envelope is not valid.
std::vector<std::uint8_t> encodeAccountInboundEnvelope(const AccountInboundEnvelopeV2& envelope);

// `out` is reset first and receives the envelope only when the whole blob (at most 32768 bytes,
// version 2, nothing left over, the three 32-bit numbers within 32 bits and seq within 63 bits)
// parsed and the result is valid.
bool decodeAccountInboundEnvelope(std::span<const std::uint8_t> blob, AccountInboundEnvelopeV2& out);

// Appends 8 bytes, most significant first.
void appendBigEndian64(std::vector<std::uint8_t>& out, std::uint64_t value);
// Reads 8 bytes at `position` and advances it; false, with the position unchanged, when fewer
// than 8 bytes remain.
bool readBigEndian64(std::span<const std::uint8_t> blob, std::size_t& position, std::uint64_t& value);

// The "vesk-account-v2" context of the copy: version 2, the eleven identity texts and the three
// numbers. Its spans view the envelope's texts and stay valid while the envelope lives unchanged.
// The envelope id, seq, header, ciphertext, nonce and creation time are not part of it.
void accountMessageContextOf(const AccountInboundEnvelopeV2& envelope, crypto::AccountMessageContext& out);

// Decodes `ciphertext` (canonical padded Base64 of 16..P bytes, P the kind's payload limit:
// 16603 for "attachment", 5016 otherwise) and `nonce` (16 characters, 12 bytes). Both outputs
// are cleared first and stay empty on failure.
bool decodeAccountCiphertext(const AccountInboundEnvelopeV2& envelope, std::vector<std::uint8_t>& ciphertext,
                             std::vector<std::uint8_t>& nonce);

}  // namespace vesk::runtime
