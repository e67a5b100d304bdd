/*
 * Has the sign-in store and the runtime secret store of each validly named profile seal their
 * values again under the current user key. The key ring is loaded once and passed to every store.
 * A store that fails lowers the result but does not stop the others, so a false answer can follow
 * a partly finished pass.
 */
#include "windows/protected_value_reseal.h"

#include "windows/auth_record_store.h"
#include "windows/profile_name.h"
#include "windows/protected_files.h"
#include "windows/runtime_secret_store.h"

#include "posix/data_protection.h"

#include "handle/secure_item_names.h"

#include <string>
#include <vector>

namespace vesk::windows_platform {

namespace {

// Names that need no generation number; those that do are built by the callback passed to the
// store.
std::vector<std::string> namedItemsOf(const std::string& profile) {
    return {std::string(runtime::kDeviceKeySetItem),
            std::string(runtime::kDeviceIdentityItem),
            std::string(runtime::kStorageOwnerMarkerItem),
            std::string(runtime::kLogoutLayoutMarkerItem),
            runtime::scopedItemName(runtime::kMediaIdentitySecretItemPrefix, profile),
            runtime::scopedItemName(runtime::kRegistrationKeyItemPrefix, profile)};
}

}  // namespace

bool resealProtectedValues(const DataDirectoryLayout& layout) {
    if (!layout.usable()) {
        return false;
    }
    const std::optional<posix::UserKeyRing> ring = posix::UserKeyRing::load();
    if (!ring) {
        // No key: nothing sealed can open, and nothing can be sealed again either.
        return pathExists(layout.auth) == std::optional<bool>(false) &&
               pathExists(layout.runtimeSecrets) == std::optional<bool>(false);
    }
    // Resealing concerns only values that a previous key opens, so without such keys no store is
    // opened.
    if (!ring->hasPreviousKeys()) {
        return true;
    }
    bool sound = true;
    if (pathExists(layout.auth) == std::optional<bool>(true)) {
        const std::unique_ptr<AuthRecordStore> auth = AuthRecordStore::open(layout.auth);
        sound = auth != nullptr && auth->resealUnderCurrentKey(*ring);
    }
    const std::optional<std::vector<std::string>> profiles = listFolder(layout.runtimeSecrets);
    if (!profiles) {
        // Listing also fails for a missing folder, which just means no profiles. When existence
        // cannot be determined, the comparison with false fails and so does the result.
        return sound && pathExists(layout.runtimeSecrets) == std::optional<bool>(false);
    }
    for (const std::string& profile : *profiles) {
        if (!isValidProfileName(profile)) {
            continue;
        }
        const std::unique_ptr<RuntimeSecretStore> store = RuntimeSecretStore::open(layout.runtimeSecrets, profile);
        const bool done = store != nullptr &&
                          store->resealUnderCurrentKey(*ring, namedItemsOf(profile), [&profile](std::int32_t generation) {
                              return runtime::accountMasterItemName(profile, generation);
                          });
        // `done` is computed first; joining the calls with && would skip the remaining stores
        // after one failure.
        sound = sound && done;
    }
    return sound;
}

}  // namespace vesk::windows_platform
