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

// Update feed: the context signed in front of the description document of "latest.json".
inline constexpr std::string_view kUpdateSignatureContext = "vesk-update-feed";
static_assert(kUpdateSignatureContext.size() == 16);


// Direct messages ("vesk-direct-v1"). Chosen here: the chain KDF's HKDF salt, the first line of
// the associated data, and the HKDF salt of each establishment type (1 to 4).
inline constexpr std::string_view kDirectChainKdfSalt = "vesk-direct-v1:chain-kdf-v1";
inline constexpr std::string_view kDirectAssociatedData = "vesk-direct-v1:aad";
inline constexpr std::string_view kDirectEstablishSaltType1 = "vesk-direct-v1:establish:signed-prekey:salt";
inline constexpr std::string_view kDirectEstablishSaltType2 = "vesk-direct-v1:establish:one-time-prekey:salt";
inline constexpr std::string_view kDirectEstablishSaltType3 = "vesk-direct-v2:establish:signed-prekey:salt";
inline constexpr std::string_view kDirectEstablishSaltType4 = "vesk-direct-v3:establish:signed-prekey-one-time:salt";
static_assert(kDirectChainKdfSalt.size() == 27);
static_assert(kDirectAssociatedData.size() == 18);
static_assert(kDirectEstablishSaltType1.size() == 43);
static_assert(kDirectEstablishSaltType2.size() == 45);
static_assert(kDirectEstablishSaltType3.size() == 43);
static_assert(kDirectEstablishSaltType4.size() == 52);

// Direct messages: the HKDF infos, fixed by the format.
inline constexpr std::string_view kDirectMessageInfo = "vesk-direct-v1:ratchet:message";
inline constexpr std::string_view kDirectChainInfo = "vesk-direct-v1:ratchet:chain";
inline constexpr std::string_view kDirectInitialSecretInfo = "vesk-direct-v1:ratchet:fs-v2:initial-secret";
inline constexpr std::string_view kDirectInitiatorSendInfo = "vesk-direct-v1:ratchet:initiator:send";
inline constexpr std::string_view kDirectInitiatorReceiveInfo = "vesk-direct-v1:ratchet:initiator:receive";
inline constexpr std::string_view kDirectNextRootInfo = "vesk-direct-v1:ratchet:fs-v2:next-root";
inline constexpr std::string_view kDirectDhSendInfo = "vesk-direct-v1:ratchet:dh-step:send";
inline constexpr std::string_view kDirectDhReceiveInfo = "vesk-direct-v1:ratchet:dh-step:receive";
inline constexpr std::string_view kDirectDhRootInfo = "vesk-direct-v1:ratchet:dh-step:root";
inline constexpr std::string_view kDirectEstablishInfoType1 = "vesk-direct-v1:establish:signed-prekey:root";
inline constexpr std::string_view kDirectEstablishInfoType2 = "vesk-direct-v1:establish:one-time-prekey:root";
inline constexpr std::string_view kDirectEstablishInfoType3 = "vesk-direct-v2:establish:signed-prekey:root";
inline constexpr std::string_view kDirectEstablishInfoType4 = "vesk-direct-v3:establish:signed-prekey-one-time:root";
static_assert(kDirectDhRootInfo.size() == 35);

// Local protection: the associated-data labels of the sign-in record and of the runtime secret
// files (the secret store appends a zero byte, the profile, a zero byte and the secret's name).
inline constexpr std::string_view kSignInRecordProtection = "vesk.auth.v1";
inline constexpr std::string_view kRuntimeSecretProtection = "vesk.runtime-secret.v1";
static_assert(kSignInRecordProtection.size() == 12);
static_assert(kRuntimeSecretProtection.size() == 22);

}  // namespace vesk::crypto::labels
