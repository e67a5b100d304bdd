// The records kept in the host's secure storage, over arbitrary bytes: the first byte picks the
// device identity "VDI1", the device key set "VKS1"/"VKS2" or the account master key "VAM2"; the
// rest is the stored value. Properties: a record that decodes encodes again to exactly the
// stored bytes (each value has one record), and a decoded "VAM2" key is the record's last 32
// bytes under the header it was checked against. Key sets decode only with key pairs that
// belong together, checked through a real crypto context.
#include "account/account_master_record.h"
#include "device/device_identity_record.h"
#include "device/device_key_set_record.h"
#include "fuzz_check.h"
#include "ports/device_limits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace vesk::runtime;

namespace {

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

vesk::crypto::CryptoCoreContext* context() {
    static vesk::crypto::CryptoCoreContext* const made = [] {
        vesk::crypto::CryptoCoreContext* ctx = vesk::crypto::cryptoCoreCreate();
        FUZZ_SET_UP(ctx != nullptr, "crypto context");
        return ctx;
    }();
    return made;
}

void identity(std::span<const std::uint8_t> record) {
    const auto decoded = decodeDeviceIdentity(record);
    if (!decoded) return;
    const auto encoded = encodeDeviceIdentity(*decoded);
    FUZZ_CHECK(encoded.has_value() == (record.size() <= kDeviceIdentityRecordMaxBytes));
    if (encoded) FUZZ_CHECK(sameBytes(encoded->bytes(), record));
}

void keySet(std::span<const std::uint8_t> record) {
    const auto decoded = decodeDeviceKeySet(context(), record);
    if (!decoded) return;
    const auto encoded = encodeDeviceKeySet(*decoded);
    if (record.size() <= kDeviceKeySetRecordMaxBytes) FUZZ_CHECK(encoded.has_value());
    if (encoded) FUZZ_CHECK(sameBytes(encoded->bytes(), record));
}

void accountMaster(std::uint8_t selector, std::span<const std::uint8_t> record) {
    static constexpr std::string_view kScopes[] = {"profile-a", "p", "profile-b"};
    const auto header = accountMasterRecordHeader(1 + (selector >> 2) % 8, kScopes[(selector >> 5) % 3]);
    FUZZ_CHECK(header.has_value());
    const auto key = decodeAccountMasterRecord(record, *header);
    if (!key) return;
    FUZZ_CHECK(key->size() == kAccountMasterKeyBytes);
    FUZZ_CHECK(sameBytes(record.first(header->size()), *header));
    const auto encoded = encodeAccountMasterRecord(*header, key->bytes());
    FUZZ_CHECK(encoded && sameBytes(encoded->bytes(), record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> record(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0: identity(record); break;
        case 1: keySet(record); break;
        default: accountMaster(data[0], record); break;
    }
    return 0;
}
