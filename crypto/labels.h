// Every fixed label of the core: HKDF salts and infos, AEAD associated-data labels and signing
// contexts. Stored data and peers depend on these bytes: never change a value once shipped.
// Each label is ASCII without a terminating zero, of the exact length its format needs.
#pragma once

#include <string_view>

namespace vesk::crypto::labels {

// Account key derivation: HKDF salts and infos.
inline constexpr std::string_view kAccountEncryptionSalt = "vesk-account-v2:account-enc";
inline constexpr std::string_view kAccountSigningSalt = "vesk-account-v2:account-sign";
inline constexpr std::string_view kAccountEncryptionInfo = "vesk-account-v2:account-enc:v2";
inline constexpr std::string_view kAccountSigningInfo = "vesk-account-v2:account-sign:v2";
static_assert(kAccountEncryptionSalt.size() == 27);
static_assert(kAccountSigningSalt.size() == 28);
static_assert(kAccountEncryptionInfo.size() == 30);
static_assert(kAccountSigningInfo.size() == 31);

// Media identity key HKDF info (fixed by the format).
inline constexpr std::string_view kAccountMediaIdentityInfo = "vesk.account-media-identity.v1";
static_assert(kAccountMediaIdentityInfo.size() == 30);

// Recovery escrow: version-2 context string label, version-1 associated-data label.
inline constexpr std::string_view kEscrowV2Context = "vesk-account-recovery-escrow-v1";
inline constexpr std::string_view kEscrowV1AssociatedData = "vesk-account-v1:escrow";
static_assert(kEscrowV2Context.size() == 31);
static_assert(kEscrowV1AssociatedData.size() == 22);

// Recovery proof signing context.
inline constexpr std::string_view kRecoveryProofContext = "vesk-account-recovery-enroll-v1";
static_assert(kRecoveryProofContext.size() == 31);

// Attachment chunks: the associated-data label and the three derivation labels that begin
// with it.
inline constexpr std::string_view kAttachmentAssociatedData = "vesk.attachment.chunk.v1";
inline constexpr std::string_view kAttachmentChunkKey = "vesk.attachment.chunk.v1.key";
inline constexpr std::string_view kAttachmentChunkNonce = "vesk.attachment.chunk.v1.nonce";
inline constexpr std::string_view kAttachmentChunkNonceFinish = "vesk.attachment.chunk.v1.fin";
static_assert(kAttachmentAssociatedData.size() == 24);
static_assert(kAttachmentChunkKey.size() == 28);
static_assert(kAttachmentChunkNonce.size() == 30);
static_assert(kAttachmentChunkNonceFinish.size() == 28);
static_assert(kAttachmentChunkKey.substr(0, 24) == kAttachmentAssociatedData);
static_assert(kAttachmentChunkNonce.substr(0, 24) == kAttachmentAssociatedData);
static_assert(kAttachmentChunkNonceFinish.substr(0, 24) == kAttachmentAssociatedData);

// Account message sealing: binding text, signature input, notification binding.
inline constexpr std::string_view kAccountBinding = "vesk-account-message-v2";
inline constexpr std::string_view kAccountSignature = "vesk-account-v2:signature";
inline constexpr std::string_view kAccountNotificationBinding = "vesk-account-v2:notification";
static_assert(kAccountBinding.size() == 23);
static_assert(kAccountSignature.size() == 25);
static_assert(kAccountNotificationBinding.size() == 28);

// Capability bundle signing input.
inline constexpr std::string_view kCapabilityBundle = "vesk-account-capability-v2";
static_assert(kCapabilityBundle.size() == 26);

}  // namespace vesk::crypto::labels
