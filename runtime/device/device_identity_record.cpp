/*
 * Turns a device identity into its stored bytes and back. Both directions handle the fields in the
 * same order and refuse empty ids and the unknown kind, so the encoder does not write an identity
 * that the decoder would reject for those reasons. A refusal is an empty optional, with no partial
 * result.
 */
#include "device/device_identity_record.h"

#include "device/client_kind.h"
#include "device/record_fields.h"
#include "ports/device_limits.h"

#include <string>

namespace vesk::runtime {
namespace {

constexpr std::string_view kIdentityRecordMagic = "VDI1";
// The magic and three empty length prefixes: nothing shorter can hold a record.
constexpr std::size_t kShortestIdentityRecord = 12;

}  // namespace

std::optional<SensitiveBytes> encodeDeviceIdentity(const DeviceIdentity& identity) {
    // The round trip exposes numbers outside the name table: such a kind is named "unknown" and
    // returns as kUnknown, which differs from the original. kUnknown itself survives the trip, so
    // it needs its own test.
    const std::optional<ClientKind> kind = clientKindFromName(clientKindName(identity.kind));
    if (identity.deviceId.empty() || identity.userId.empty() || kind != identity.kind ||
        identity.kind == ClientKind::kUnknown) {
        return std::nullopt;
    }
    constexpr std::size_t kLimit = kDeviceIdentityRecordMaxBytes;
    RecordFieldWriter writer(kLimit);
    writer.magic(kIdentityRecordMagic);
    if (!writer.field(identity.deviceId, kLimit) || !writer.field(clientKindName(identity.kind), kLimit) ||
        !writer.field(identity.userId, kLimit) || !writer.u64(identity.generation, kLimit)) {
        return std::nullopt;
    }
    return writer.take();
}

std::optional<DeviceIdentity> decodeDeviceIdentity(std::span<const std::uint8_t> record) {
    if (record.size() < kShortestIdentityRecord) return std::nullopt;
    RecordFieldReader reader(record);
    if (!reader.magic(kIdentityRecordMagic)) return std::nullopt;
    const auto deviceId = reader.textField();
    const auto kindName = reader.textField();
    const auto userId = reader.textField();
    // Exactly the eight bytes of the generation must be left. This refuses truncated records and
    // trailing bytes, and it must precede the unchecked dereference of reader.u64() below.
    if (!deviceId || !kindName || !userId || deviceId->empty() || userId->empty() || reader.remaining() != 8) {
        return std::nullopt;
    }
    const std::optional<ClientKind> kind = clientKindFromName(*kindName);
    if (!kind || *kind == ClientKind::kUnknown) return std::nullopt;
    DeviceIdentity identity;
    identity.deviceId.assign(*deviceId);
    identity.kind = *kind;
    identity.userId.assign(*userId);
    identity.generation = *reader.u64();
    return identity;
}

}  // namespace vesk::runtime
