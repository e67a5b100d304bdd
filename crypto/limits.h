// Every size limit and fixed size of the cryptographic core: key, nonce and tag sizes, the
// bounds of each record and text, and the attachment chunking. The headers of the formats
// include this one, so each name is found where it is used and defined only here. Stored data
// and peers depend on these numbers: a fixed size never changes, a limit only by a new format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

// Primitives.
inline constexpr std::size_t kP256PublicKeyLength = 65;      // uncompressed point: 0x04 | x | y
inline constexpr std::size_t kP256ScalarLength = 32;         // a P-256 private scalar or group order
inline constexpr std::size_t kEcdhSharedSecretLength = 32;   // P-256 ECDH gives the x coordinate
inline constexpr std::size_t kAesGcmTagLength = 16;          // full-length GCM tag, never truncated
inline constexpr std::size_t kAesGcmKeyLength = 32;          // AES-256
inline constexpr std::size_t kKeypairPrivateMax = 512;       // room for any DER P-256 private key the provider writes

// Local protection: values kept on this machine under the user's protection key (version byte,
// GCM nonce, ciphertext, tag).
inline constexpr std::uint8_t kLocalProtectionVersion = 0x01;
inline constexpr std::size_t kLocalProtectionKeyLength = kAesGcmKeyLength;
inline constexpr std::size_t kLocalProtectionNonceLength = 12;
inline constexpr std::size_t kLocalProtectionOverhead = 1 + kLocalProtectionNonceLength + kAesGcmTagLength;

// Base64 texts of the runtime's services: far above every field the core reads.
inline constexpr std::size_t kBase64MaxTextLength = 65536;

// Account keys.
inline constexpr std::size_t kAccountMasterLength = 32;             // the random account master
inline constexpr std::size_t kAccountPrivateKeyLength = 67;         // the fixed PKCS#8 prefix and the scalar
inline constexpr std::size_t kAccountPrivateKeyPrefixLength = 35;   // PKCS#8 around an ECPrivateKey of the scalar
inline constexpr std::size_t kAccountDerivationCounters = 256;      // HKDF counters tried for an in-range scalar
inline constexpr std::size_t kMediaIdentityKeyLength = 32;          // one HKDF-SHA256 block
inline constexpr std::size_t kRecoverySecretLength = 10;            // 80 bits, written as 16 Base32 symbols
inline constexpr std::size_t kRecoverySymbols = 16;                 // 80 bits in 5-bit symbols
inline constexpr std::size_t kRecoveryKeyTextLength = 19;           // 4 groups of 4 symbols, 3 hyphens; a zero after
inline constexpr std::size_t kRecoveryKeyTextMaxInput = 64;         // a typed key with the user's spaces and hyphens

// Account formats.
inline constexpr std::size_t kAccountSignatureMax = 72;   // strict DER of two 33-byte INTEGERs
inline constexpr std::size_t kAccountSignatureMin = 8;    // strict DER of two 1-byte INTEGERs
inline constexpr std::size_t kDecimalIdTextMax = 19;      // the digits of a positive int64
inline constexpr std::size_t kAccountIdTextLength = 36;   // lower-case UUID text with hyphens
inline constexpr std::size_t kAccountJsonNameMax = 39;    // room for every member name of the account JSON
inline constexpr std::size_t kAccountJsonBase64Max = 96;  // Base64 of a 72-byte signature, the longest member
inline constexpr std::size_t kAccountJsonMembersMax = 32; // one bit per member in the reader's seen-set

// Account message sealing.
inline constexpr std::size_t kAccountBindingMax = 768;               // every binding field is bounded far below this
inline constexpr std::size_t kAccountKindMax = 32;                   // a message kind text
inline constexpr std::size_t kAccountNonceLength = 12;               // the GCM nonce
inline constexpr std::size_t kAccountMessageKeyLength = 32;          // AES-256 key from HKDF
inline constexpr std::size_t kAccountTextPlaintextMax = 5000;        // the message text rule
inline constexpr std::size_t kAccountAttachmentPlaintextMax = 16587; // the largest version-2 container
inline constexpr std::size_t kAccountTextCiphertextMax = kAccountTextPlaintextMax + kAesGcmTagLength;
inline constexpr std::size_t kAccountAttachmentCiphertextMax = kAccountAttachmentPlaintextMax + kAesGcmTagLength;
// Fixed part of the signature input around the binding and the ciphertext.
inline constexpr std::size_t kAccountSignatureInputOverhead = 244;

// Notification seal.
inline constexpr std::size_t kNotificationPlaintextMax = 2400;  // the short copy of a message, not the message
inline constexpr std::size_t kNotificationCiphertextMax = kNotificationPlaintextMax + kAesGcmTagLength;
inline constexpr std::size_t kNotificationBindingMax = 256;     // the binding's fields are bounded far below this
inline constexpr std::size_t kNotificationNonceLength = 12;     // the GCM nonce

// Capability bundle and sender header JSON.
inline constexpr std::size_t kCapabilitySigningInputMax = 768;  // 231 + a decimal id of at most 19 digits
inline constexpr std::size_t kCapabilityBundleTextMax = 2048;   // the bundle's JSON with room for whitespace
inline constexpr std::size_t kCapabilityBundleTextCapacity = kCapabilityBundleTextMax + 1;  // with the zero
inline constexpr std::size_t kSenderHeaderTextMax = 512;        // two Base64 members with room for whitespace
inline constexpr std::size_t kSenderHeaderTextCapacity = kSenderHeaderTextMax + 1;  // with the zero

// Recovery escrow and proof.
inline constexpr std::size_t kEscrowSaltLength = 16;              // scrypt salt
inline constexpr std::size_t kEscrowNonceLength = 12;             // the GCM nonce
inline constexpr std::size_t kEscrowBlobLength = 48;              // the 32-byte master and the tag
inline constexpr std::size_t kEscrowKeyLength = 32;               // AES-256 key
inline constexpr std::size_t kEscrowV2ContextLength = 79;         // label(31) | 36 | account id | generation | 2
inline constexpr std::size_t kEscrowV1AssociatedDataLength = 30;  // label(22) | generation | 1
inline constexpr std::size_t kEscrowV1SecretMin = 8;              // the shortest version-1 secret accepted
inline constexpr std::size_t kEscrowV1SecretMax = 256;            // the longest version-1 secret accepted
inline constexpr std::size_t kRecoveryProofMessageLength = 155;   // the fixed fields of the proof message
inline constexpr std::size_t kRecoveryProofChallengeLength = 32;  // the service's challenge
inline constexpr std::size_t kRecoveryProofSignatureMax = 72;     // DER ECDSA P-256

// Message container.
inline constexpr std::size_t kContainerIdLength = 36;                   // lower-case UUID text
inline constexpr std::size_t kMessageContainerHeaderLength = 96;        // magic to the second id
inline constexpr std::size_t kMessageContainerReplyHeaderLength = 132;  // and the reply-to id
inline constexpr std::size_t kMessageTextMax = 5000;                    // the message text rule: 1..5000 bytes
// Version 2: body 71..16455 bytes (one descriptor), total at most 16587.
inline constexpr std::size_t kAttachmentContainerBodyMin = 71;
inline constexpr std::size_t kAttachmentContainerBodyMax = 16455;
inline constexpr std::size_t kAttachmentContainerMax = 16587;
// Version 3: total at most 5000, so the replacement text is at most 4765 bytes.
inline constexpr std::size_t kMutationContainerMax = 5000;
inline constexpr std::size_t kMutationContainerTextMax = 4765;

// Mutation record.
inline constexpr std::size_t kMutationRecordHeaderLength = 31;      // magic to the four lengths
inline constexpr std::size_t kMutationRecordIdMax = 256;            // each id of a bare record
inline constexpr std::size_t kMutationRecordTextMax = 5000;         // the message text rule
inline constexpr std::int32_t kMutationRevisionMax = 2147483646;    // an edit's revision, below int32's maximum

// Attachment material and chunks.
inline constexpr std::uint32_t kAttachmentChunkSize = 262144;                // 256 KiB
inline constexpr unsigned kAttachmentChunkShift = 18;                        // log2 of the chunk size
inline constexpr std::uint64_t kAttachmentMaxPlaintextSize = 2147483648ull;  // 2^31
inline constexpr std::uint32_t kAttachmentMaxChunkCount = 8192;              // 2^31 in 256 KiB chunks
static_assert((std::uint64_t{1} << kAttachmentChunkShift) == kAttachmentChunkSize);
static_assert(kAttachmentMaxPlaintextSize / kAttachmentChunkSize == kAttachmentMaxChunkCount);
inline constexpr std::size_t kAttachmentIdLength = 16;                // random attachment id
inline constexpr std::size_t kAttachmentFileKeyLength = 32;           // HKDF input key of every chunk key
inline constexpr std::size_t kAttachmentMetadataMax = 16384;          // the application metadata
inline constexpr std::size_t kAttachmentMaterialFixedLength = 66;     // the material bytes without metadata
inline constexpr std::size_t kAttachmentDescriptorFixedLength = 71;   // "VAD1" | version | material
inline constexpr std::size_t kAttachmentDescriptorMax = 16455;        // with the largest metadata
inline constexpr std::size_t kAttachmentReferenceFixedLength = 73;    // "VAR1" | format | role | version | material
inline constexpr std::size_t kAttachmentReferenceMax = 16457;         // with the largest metadata
inline constexpr std::size_t kAttachmentChunkKeyLength = 32;          // AES-256 key of one chunk
// label(24) | 0 | version | id | plan | index | length
inline constexpr std::size_t kAttachmentChunkAssociatedDataLength = 66;
inline constexpr std::size_t kAttachmentChunkNonceLength = 12;        // the GCM nonce
inline constexpr std::size_t kAttachmentChunkHeaderLength = 1 + kAttachmentChunkNonceLength;  // format byte and nonce
inline constexpr std::size_t kAttachmentChunkOverhead = kAttachmentChunkHeaderLength + kAesGcmTagLength;
static_assert(kAttachmentChunkOverhead == 29);


// Device key bundle.
inline constexpr std::size_t kDeviceKeyBundleSignatureMax = 128;  // signing capacity; P-256 DER needs at most 72

// Direct messages ("vesk-direct-v1").
inline constexpr std::size_t kDirectKeyLength = 32;                 // root, chain, message keys, ECDH output, secret
inline constexpr std::size_t kDirectKeyTextLength = 44;             // canonical Base64 of 32 bytes
inline constexpr std::size_t kDirectPublicKeyTextLength = 88;       // Base64 of the 65-byte point
inline constexpr std::size_t kDirectPrivateKeyTextMax = 684;        // Base64 of a 512-byte DER key
inline constexpr std::size_t kDirectSignatureMax = 72;              // DER ECDSA P-256
inline constexpr std::size_t kDirectSendChainsMax = 16;             // closed sending chains kept
inline constexpr std::size_t kDirectReceiveChainsMax = 16;          // closed receiving chains kept
inline constexpr std::size_t kDirectSkippedKeysMax = 64;            // skipped message keys kept
inline constexpr std::uint32_t kDirectIndexMax = 0xFFFFFFFFu;       // an exhausted chain index
inline constexpr std::uint32_t kDirectStateRevision = 8;            // the only state revision
inline constexpr std::uint8_t kDirectRecordFormat = 1;              // first byte of a session record
inline constexpr std::size_t kDirectRecordHeadLength = 32;          // the fixed head of a session record
inline constexpr std::size_t kDirectStateTextMax = 65534;           // a state text, shorter than 65,535 bytes
inline constexpr std::size_t kDirectIdMax = 256;                    // conversation, client message and session ids
inline constexpr std::size_t kDirectNonceLength = 12;               // the GCM nonce
inline constexpr std::size_t kDirectCiphertextMin = kAesGcmTagLength;  // the tag alone: an empty plaintext
inline constexpr std::size_t kDirectCiphertextMax = 49152;          // with the tag
inline constexpr std::size_t kDirectPlaintextMax = kDirectCiphertextMax - kAesGcmTagLength;
inline constexpr std::size_t kDirectCiphertextTextMax = 65536;      // Base64 of the largest ciphertext
inline constexpr std::size_t kDirectNonceTextReadMax = 4096;        // longer nonce texts are refused unread
inline constexpr std::size_t kDirectEnvelopeMax = 65534;            // the envelope text, without its zero
inline constexpr std::size_t kDirectHeaderMax = 8192;               // the header object, brace to brace
inline constexpr std::size_t kDirectAadMax = 65534;                 // the associated-data text
inline constexpr std::size_t kDirectDecimalMax = 10;                // digits of a uint32
inline constexpr std::size_t kDirectEcdhValuesMax = 4;              // ECDH values of establishment type 4
static_assert(kDirectPlaintextMax == 49136);

}  // namespace vesk::crypto
