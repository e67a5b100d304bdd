// Every size limit and fixed size of an attachment transfer: the file, its chunks, the crypto
// record and metadata it carries and the texts that name its stored parts. The transfer record
// and its store results include this one, so each name is defined only here. The numbers match
// the crypto core's attachment format and the transfer tables' CHECKs, which cannot include this
// header; stored rows depend on them, so a limit changes only with a new format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

inline constexpr std::size_t kAttachmentIdBytes = 16;                       // the random attachment id (crypto::kAttachmentIdLength)
inline constexpr std::uint64_t kAttachmentSourceMaxBytes = 2147483648ULL;  // 2^31: the largest file (crypto::kAttachmentMaxPlaintextSize)
inline constexpr std::uint32_t kAttachmentMaxChunkCount = 8192;             // 2^31 in 256 KiB chunks (crypto::kAttachmentMaxChunkCount)
// One uploaded chunk: 262144 plaintext bytes and the 29-byte chunk overhead (format byte, nonce, tag).
inline constexpr std::uint64_t kAttachmentUploadMaxByteLength = 262173;
inline constexpr std::size_t kAttachmentMetadataMaxBytes = 16384;      // the application metadata (crypto::kAttachmentMetadataMax)
inline constexpr std::size_t kAttachmentCryptoRecordMaxBytes = 16457;  // the reference with the largest metadata (crypto::kAttachmentReferenceMax)
inline constexpr std::size_t kAttachmentStorageKeyMaxBytes = 512;      // a stored chunk's or blob's storage key; the columns' CHECK
inline constexpr std::size_t kAttachmentIdentityMaxBytes = 128;        // a content or ciphertext identity; the columns' CHECK
// One plaintext chunk of an attachment (crypto::kAttachmentChunkSize); a file of n bytes has
// n / 262144 chunks, rounded up.
inline constexpr std::uint64_t kAttachmentPlaintextChunkBytes = 262144;
// The largest encrypted chunk kept or downloaded: a full chunk and its 29 bytes of framing.
inline constexpr std::uint64_t kAttachmentEncryptedChunkMaxBytes = kAttachmentUploadMaxByteLength;
// The attachment storage's content digest: SHA-256 as lower-case hexadecimal.
inline constexpr std::size_t kAttachmentContentDigestChars = 64;
// The "VAD1" descriptor with the largest metadata (crypto::kAttachmentDescriptorMax).
inline constexpr std::size_t kAttachmentDescriptorMaxBytes = 16455;

}  // namespace vesk::runtime
