// The notification copy "VESK-NOTIF-CPY-1" (the recipient's account copy laid out field by
// field, sealed for the recipient's notifications) and the notification box "VESK-NOTIF-BOX-1"
// that carries the sealed copy with what the recipient needs to open it.
//
// Copy (at most 2400 bytes; BE32 = 4-byte unsigned big-endian):
//   magic(16) | version 1 (1) | 14 texts, each BE32 length + bytes: chatId, messageId,
//   clientMessageId, kind, senderUserId, senderSecurityAccountId, senderDeviceId,
//   logicalRecipientUserId, logicalRecipientSecurityAccountId, copyOwnerUserId,
//   copyOwnerSecurityAccountId, header, ciphertext, nonce | copyRole, senderSigningGeneration,
//   generation (BE32 each)
// Box (119..2518 bytes, exactly 102 + n):
//   magic(16) | version 1 (1) | generation BE32, not 0 | ephemeral key(65, first byte 4)
//   | nonce(12) | n BE32, 17..2416 | ciphertext(n, tag included)
//
// This program writes both and parses only the box (to validate stored records).
#pragma once

#include "ports/account_inbound_envelope_v2.h"
#include "ports/account_limits.h"
#include "ports/account_outbound_record.h"

#include "core/sensitive_bytes.h"
#include "crypto/core.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

inline constexpr std::string_view kNotificationCopyMagic = "VESK-NOTIF-CPY-1";
inline constexpr std::string_view kNotificationBoxMagic = "VESK-NOTIF-BOX-1";
inline constexpr std::uint8_t kNotificationFormatVersion = 1;

// The copy of an envelope that the service has not numbered yet: empty when the envelope has an
// account envelope id, a creation time or a sequence number, or when the copy would exceed 2400
// bytes. The copy holds the sealed recipient copy, never a plaintext, but is the plaintext of the
// notification seal, so it travels in a wiping buffer.
SensitiveBytes writeNotificationCopy(const AccountInboundEnvelopeV2& envelope);

// Empty when the generation is 0, the key is not 65 bytes beginning with 4, the nonce is not 12
// bytes, or the ciphertext length is outside 17..2416.
std::vector<std::uint8_t> writeNotificationBox(std::uint32_t generation, std::span<const std::uint8_t> ephemeralKey,
                                               std::span<const std::uint8_t> nonce,
                                               std::span<const std::uint8_t> ciphertext);

struct ParsedNotificationBox {
    std::uint32_t generation = 0;
    std::uint8_t ephemeralKey[kNotificationBoxKeyBytes] = {};
    std::uint8_t nonce[kNotificationBoxNonceBytes] = {};
    std::vector<std::uint8_t> ciphertext;  // empty unless parsing succeeded
};

// True when `box` is one well-formed box of exactly 102 + n bytes; `out` is reset first and
// filled only on success.
bool parseNotificationBox(std::span<const std::uint8_t> box, ParsedNotificationBox& out);

// The notification envelope of a prepared "text" or "attachment" record: the recipient copy as
// the recipient will receive it, written as a notification copy, sealed to the recipient's
// encryption key of the recipient copy's generation (for the logical recipient user id and the
// intent's recipient security id), boxed and given as padded Base64. Empty when the record has no
// prepared part, is a mutation, or when the copy, the seal or the box is refused: the record is
// then prepared without a notification envelope.
std::string sealNotificationEnvelope(crypto::CryptoCoreContext* context, const AccountOutboundRecord& record);

}  // namespace vesk::runtime
