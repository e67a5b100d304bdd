/*
 * Keeps the device identity in the host's secret storage: load fetches the stored record and
 * decodes it, save encodes the identity and asks the host to create the item, and the host's
 * answer decides the result.
 */
#include "handle/identity.h"

#include "device/device_identity_record.h"
#include "handle/c_views.h"
#include "handle/host_secret_write.h"
#include "handle/host_value.h"
#include "handle/secure_item_names.h"
#include "ports/device_limits.h"

namespace vesk::runtime {

std::optional<DeviceIdentity> Identity::load() {
    const HostSecretValue stored = readHostSecret(platform_.readSecret, platform_.userData,
                                                  textViewOf(kDeviceIdentityItem), kDeviceIdentityRecordMaxBytes);
    if (stored.status != HostValueStatus::read) return std::nullopt;
    return decodeDeviceIdentity(stored.bytes.bytes());
}

bool Identity::save(const DeviceIdentity& identity) {
    const std::optional<SensitiveBytes> record = encodeDeviceIdentity(identity);
    // An identity that cannot be encoded ends here, before the host is called.
    if (!record) return false;
    return hostAnswered(writeHostSecret(platform_, kDeviceIdentityItem, record->bytes(), HostSecretMode::create),
                        HostAnswer::success);
}

}  // namespace vesk::runtime
