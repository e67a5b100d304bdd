/*
 * Tests the fields of media cache and reuse records against fixed bounds, reading nothing but its
 * arguments. Each record check joins the smaller text and size checks, so a single bad field
 * refuses the whole record. The reuse check also ties the chunk count to the plaintext size.
 */
#include "attachment/media_cache_rules.h"

#include <algorithm>

namespace vesk::runtime {

bool isLowercaseHexText(std::string_view text, std::size_t length) {
    return text.size() == length && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool isMediaContentIdentity(std::string_view text) {
    return isLowercaseHexText(text, kMediaContentIdentityChars);
}

bool isMediaSourceIdentity(std::string_view text) {
    return !text.empty() && text.size() <= kMediaSourceIdentityMaxBytes && text.find('\0') == std::string_view::npos;
}

bool isMediaStorageKey(std::string_view text) {
    return !text.empty() && text.size() <= kAttachmentStorageKeyMaxBytes;
}

bool isMediaByteLength(std::uint64_t byteLength) {
    return byteLength >= 1 && byteLength <= kAttachmentSourceMaxBytes;
}

// Dividing first and then adding one for a remainder cannot overflow, which rounding up by
// addition could near the top of the range. 262144 bytes give 1 chunk, 262145 give 2 and 0 gives
// 0.
std::uint64_t mediaChunkCountFor(std::uint64_t plaintextSize) {
    return plaintextSize / kAttachmentPlaintextChunkBytes +
           (plaintextSize % kAttachmentPlaintextChunkBytes == 0 ? 0 : 1);
}

bool isValidMediaCacheEntry(const MediaCacheEntry& entry) {
    return isMediaSourceIdentity(entry.sourceIdentity) && isMediaContentIdentity(entry.contentIdentity) &&
           isMediaStorageKey(entry.storageKey) && isMediaByteLength(entry.byteLength) &&
           entry.applicationMetadata.size() <= kAttachmentMetadataMaxBytes;
}

// A size of 0 would match a chunk count of 0, so the separate length check is what refuses an
// empty plaintext.
bool isValidMediaReuseMaterial(const MediaReuseMaterial& material) {
    return isMediaContentIdentity(material.contentIdentity) &&
           isLowercaseHexText(material.accountReuseIdentity, kMediaReuseIdentityChars) &&
           isMediaByteLength(material.plaintextSize) &&
           material.chunkCount == mediaChunkCountFor(material.plaintextSize) &&
           material.applicationMetadata.size() <= kAttachmentMetadataMaxBytes &&
           !material.opaqueCryptoRecord.empty() &&
           material.opaqueCryptoRecord.size() <= kAttachmentCryptoRecordMaxBytes;
}

// The crypto record is compared by content through its byte view, so equal records may sit in
// different buffers.
bool MediaReuseMaterial::operator==(const MediaReuseMaterial& other) const {
    return contentIdentity == other.contentIdentity && accountReuseIdentity == other.accountReuseIdentity &&
           attachmentId == other.attachmentId && plaintextSize == other.plaintextSize &&
           chunkCount == other.chunkCount && applicationMetadata == other.applicationMetadata &&
           std::ranges::equal(opaqueCryptoRecord.bytes(), other.opaqueCryptoRecord.bytes());
}

}  // namespace vesk::runtime
