/*
 * Turns transfer targets and content digests into storage keys, and checks keys that come back. A
 * target is hashed into a folder name and a file or chunk name is joined below it, while a digest
 * gives a media cache key directly. The checks compare exact lengths and parts and never
 * normalise, so any other spelling of a path is refused. No state is shared, and a failure is
 * false or an empty optional.
 */
#include "windows/attachment_storage_keys.h"

#include "windows/local_store_limits.h"

#include "core/text_values.h"
#include "crypto/byte_order.h"
#include "crypto/digest.h"
#include "ports/attachment_limits.h"

#include <cstdio>

namespace vesk::windows_platform {

namespace {

constexpr std::string_view kMediaCachePrefix = "media-cache/";
constexpr std::size_t kChunkNameHexDigits = 8;
constexpr std::size_t kChunkNameBytes = kChunkNameHexDigits + 4;  // "%08x.bin"
constexpr std::size_t kMediaCacheKeyBytes = 12 + runtime::kAttachmentContentDigestChars + 4;
// The shorter file name has 10 characters, so with a 64-digit folder the minimum is 64 + 1 + 10 =
// 75. A key that long can be indexed at the slash after its folder.
constexpr std::size_t kShortestTransferKeyBytes = runtime::kAttachmentContentDigestChars + 1 + 10;  // ".../source.bin"

bool isLowerHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isLowerHex(std::string_view text) {
    for (const char c : text) {
        if (!isLowerHexDigit(c)) return false;
    }
    return true;
}

// "%08x.bin" with a value below 8192.
bool isChunkName(std::string_view name) {
    // The size is compared first because substr throws when its start lies past the end.
    if (name.size() != kChunkNameBytes || name.substr(kChunkNameHexDigits) != kStoredFileSuffix) return false;
    const std::string_view digits = name.substr(0, kChunkNameHexDigits);
    if (!isLowerHex(digits)) return false;
    std::uint32_t value = 0;
    for (const char c : digits) {
        // Eight hexadecimal digits fit in 32 bits, so the value cannot wrap: 00001fff gives 8191
        // and passes, 00002000 gives 8192 and is refused.
        value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value < runtime::kAttachmentMaxChunkCount;
}

bool isTransferFileRest(std::string_view rest) {
    if (rest == kSourceFileName || rest == kAssembledFileName) return true;
    for (const std::string_view folder : {std::string_view(kChunksFolderName), std::string_view(kAuthenticatedFolderName)}) {
        // For chunks the only fitting length is 6 + 1 + 12 = 19, as in chunks/0000000a.bin.
        // Testing it first makes the index of the slash valid.
        if (rest.size() == folder.size() + 1 + kChunkNameBytes && rest.substr(0, folder.size()) == folder &&
            rest[folder.size()] == '/') {
            return isChunkName(rest.substr(folder.size() + 1));
        }
    }
    return false;
}

}  // namespace

bool isLowerHexDigest(std::string_view text) {
    return text.size() == runtime::kAttachmentContentDigestChars && isLowerHex(text);
}

bool isValidStorageKey(std::string_view key) {
    if (key.substr(0, kMediaCachePrefix.size()) == kMediaCachePrefix) {
        return key.size() == kMediaCacheKeyBytes &&
               isLowerHexDigest(key.substr(kMediaCachePrefix.size(), runtime::kAttachmentContentDigestChars)) &&
               key.substr(kMediaCacheKeyBytes - 4) == kStoredFileSuffix;
    }
    const std::size_t folder = runtime::kAttachmentContentDigestChars;
    return key.size() >= kShortestTransferKeyBytes && isLowerHexDigest(key.substr(0, folder)) && key[folder] == '/' &&
           isTransferFileRest(key.substr(folder + 1));
}

bool isMediaCacheBlob(const runtime::AttachmentStoredBlob& blob) {
    // The digest is checked before a key is built from it, and the stored key must match that one,
    // so a well-formed key of another blob is refused.
    return isLowerHexDigest(blob.contentIdentity) && blob.storageKey == mediaCacheKey(blob.contentIdentity) &&
           blob.byteLength >= 1 && blob.byteLength <= runtime::kAttachmentSourceMaxBytes;
}

std::optional<std::string> transferFolderName(const runtime::AttachmentTransferTarget& target) {
    const std::string& id = target.transferId;
    if (id.empty() || id.size() > kStorageTransferIdMaxBytes || target.generation == 0) return std::nullopt;
    // For the id ab and generation 3 this holds 18 bytes: 2 in eight bytes, the two letters, then
    // 3 in eight bytes. The leading length fixes where the id ends.
    std::vector<std::uint8_t> input(8 + id.size() + 8);
    crypto::byte_order::putU64(input.data(), id.size());
    std::copy(id.begin(), id.end(), input.begin() + 8);
    crypto::byte_order::putU64(input.data() + 8 + id.size(), target.generation);
    std::uint8_t digest[crypto::kSha256DigestLength];
    if (!crypto::sha256Digest(crypto::byteSpan(input.data(), input.size()), digest)) return std::nullopt;
    return runtime::lowerHexText(digest);
}

std::optional<std::string> transferFileKey(const runtime::AttachmentTransferTarget& target, std::string_view fileName) {
    std::optional<std::string> folder = transferFolderName(target);
    if (!folder) return std::nullopt;
    folder->push_back('/');
    folder->append(fileName);
    return folder;
}

std::optional<std::string> transferChunkKey(const runtime::AttachmentTransferTarget& target, std::uint32_t index,
                                            TransferChunkKind kind) {
    // The bound matches isChunkName and keeps the number within eight digits, so the name and its
    // final zero fill the buffer exactly: 255 becomes 000000ff.bin.
    if (index >= runtime::kAttachmentMaxChunkCount) return std::nullopt;
    char name[kChunkNameBytes + 1];
    std::snprintf(name, sizeof name, "%08x.bin", static_cast<unsigned>(index));
    const std::string folder = kind == TransferChunkKind::authenticated ? kAuthenticatedFolderName : kChunksFolderName;
    return transferFileKey(target, folder + "/" + name);
}

std::string mediaCacheKey(std::string_view digest) {
    std::string key(kMediaCachePrefix);
    key.append(digest);
    key.append(kStoredFileSuffix);
    return key;
}

std::vector<std::string_view> storageKeyComponents(std::string_view key) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = key.find('/', start);
        // The last piece has no slash after it, and npos as the count takes the rest. The pieces
        // are views, so the text behind the key must outlive them.
        components.push_back(key.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return components;
        start = slash + 1;
    }
}

}  // namespace vesk::windows_platform
