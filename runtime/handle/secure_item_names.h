// The names of the items the runtime keeps in the host's secure storage. All ASCII; they are
// storage keys, so they never change.
//
// The two device items carry no profile in their names (the host keeps one store per profile);
// the account items end with a dot and the 64 lower-case hexadecimal digits of SHA-256 over the
// profile name's bytes (the scope digest), and a master-key item then with ".g" and the key
// generation in decimal. A name that needs the digest is empty when it cannot be computed, and
// every operation on an empty name fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime {

inline constexpr std::string_view kDeviceKeySetItem = "vesk.device.keys.v1";
inline constexpr std::string_view kDeviceIdentityItem = "vesk.device.identity.v1";
inline constexpr std::string_view kMediaIdentitySecretItemPrefix = "vesk.account.media.identity-key.v1";
inline constexpr std::string_view kRegistrationKeyItemPrefix = "vesk.account.registration-key.v1";
inline constexpr std::string_view kAccountMasterItemPrefix = "vesk.account.master.v2";

// The profile's two ownership markers (unscoped, like the device items).
inline constexpr std::string_view kStorageOwnerMarkerItem = "vesk.profile.storage-owner.v2";
inline constexpr std::string_view kLogoutLayoutMarkerItem = "vesk.profile.logout-layout.v1";

// The marker a registration key is replaced by once the person confirmed they saved it.
inline constexpr std::string_view kRegistrationKeySavedMarker = "vesk.registration-key.saved.v1";

// prefix "." scope digest; empty when the digest cannot be computed.
std::string scopedItemName(std::string_view prefix, std::string_view profileName);
// The master-key item of `generation`: kAccountMasterItemPrefix "." scope digest ".g" generation.
std::string accountMasterItemName(std::string_view profileName, std::int32_t generation);

}  // namespace vesk::runtime
