/*
 * Derives profile-scoped storage item names from a SHA-256 of the profile name, so their length
 * does not depend on it.
 */
#include "handle/secure_item_names.h"

#include "core/text_values.h"
#include "crypto/digest.h"

namespace vesk::runtime {

std::string scopedItemName(std::string_view prefix, std::string_view profileName) {
    std::uint8_t digest[crypto::kSha256DigestLength];
    if (!crypto::sha256Digest(crypto::byteSpan(profileName.data(), profileName.size()), digest)) return {};
    std::string name(prefix);
    name.push_back('.');
    name += lowerHexText(digest);
    return name;
}

std::string accountMasterItemName(std::string_view profileName, std::int32_t generation) {
    std::string name = scopedItemName(kAccountMasterItemPrefix, profileName);
    // Passes the failure on: appending to an empty name would give ".g3" for generation 3,
    // non-empty and the same for every profile.
    if (name.empty()) return name;
    return name + ".g" + std::to_string(generation);
}

}  // namespace vesk::runtime
