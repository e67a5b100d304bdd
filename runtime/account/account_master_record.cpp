/*
 * Builds and checks the stored form of an account master key. A caller first gets the header for
 * one generation and scope, then passes that header to the encoder when storing and to the decoder
 * when loading, so a record made for another generation or scope fails the comparison. Encoder and
 * decoder take the header as given and do not validate it.
 */
#include "account/account_master_record.h"

#include "account/account_identifiers.h"
#include "crypto/byte_order.h"

#include <algorithm>
#include <cstring>

namespace vesk::runtime {
namespace {

constexpr char kMasterRecordMagic[4] = {'V', 'A', 'M', '2'};

}  // namespace

bool isAccountMasterScope(std::string_view scope) noexcept {
    return !scope.empty() && scope.size() <= kAccountMasterScopeMaxBytes && scope.find('\0') == std::string_view::npos;
}

std::optional<std::vector<std::uint8_t>> accountMasterRecordHeader(std::int32_t generation, std::string_view scope) {
    // The signed test comes first, so the cast sees a positive number.
    if (generation < 1 || !isAccountKeyGeneration(static_cast<std::uint32_t>(generation)) ||
        !isAccountMasterScope(scope)) {
        return std::nullopt;
    }
    // The fixed part is 4 magic bytes, 4 of generation and 4 of scope length: a 5-byte scope gives
    // a 17-byte header.
    std::vector<std::uint8_t> header(12 + scope.size());
    std::memcpy(header.data(), kMasterRecordMagic, sizeof kMasterRecordMagic);
    crypto::byte_order::putU32(header.data() + 4, static_cast<std::uint32_t>(generation));
    crypto::byte_order::putU32(header.data() + 8, static_cast<std::uint32_t>(scope.size()));
    std::memcpy(header.data() + 12, scope.data(), scope.size());
    return header;
}

std::optional<SensitiveBytes> encodeAccountMasterRecord(std::span<const std::uint8_t> header,
                                                        std::span<const std::uint8_t> key) {
    if (key.size() != kAccountMasterKeyBytes) return std::nullopt;
    std::vector<std::uint8_t> record;
    record.reserve(header.size() + key.size());
    record.insert(record.end(), header.begin(), header.end());
    record.insert(record.end(), key.begin(), key.end());
    return SensitiveBytes(std::move(record));
}

std::optional<SensitiveBytes> decodeAccountMasterRecord(std::span<const std::uint8_t> record,
                                                        std::span<const std::uint8_t> header) {
    // The size must be compared first, because std::equal reads header.size() bytes of the record
    // without a bound of its own.
    if (record.size() != header.size() + kAccountMasterKeyBytes ||
        !std::equal(header.begin(), header.end(), record.begin())) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> key = record.subspan(header.size());
    return SensitiveBytes(std::vector<std::uint8_t>(key.begin(), key.end()));
}

}  // namespace vesk::runtime
