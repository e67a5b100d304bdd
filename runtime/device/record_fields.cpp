/*
 * Builds and parses the basic units of a byte record: magics, little-endian integers and
 * length-prefixed byte strings. Writing appends to one buffer and puts each addition through the
 * same bound check; reading keeps a span of what is left and shortens it only when a whole unit
 * was read. Spans and views handed out point into the caller's bytes, so they are valid no longer
 * than those bytes are.
 */
#include "device/record_fields.h"

#include "crypto/core.h"

#include <cstring>
#include <limits>
#include <utility>

namespace vesk::runtime {

RecordFieldWriter::RecordFieldWriter(std::size_t capacity) : capacity_(capacity) { bytes_.reserve(capacity); }

RecordFieldWriter::~RecordFieldWriter() { crypto::secureWipe(bytes_.data(), bytes_.size()); }

bool RecordFieldWriter::fits(std::size_t more, std::size_t limit) const noexcept {
    const std::size_t bound = limit < capacity_ ? limit : capacity_;
    // The first test keeps the subtraction from wrapping when more is already written than this
    // call's limit allows. With a bound of 100 and 90 bytes written, 10 more fit: a 6-byte field
    // with its 4-byte count passes, a 7-byte one does not.
    return bytes_.size() <= bound && more <= bound - bytes_.size();
}

void RecordFieldWriter::putLittleEndian(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void RecordFieldWriter::magic(std::string_view magic) {
    if (magic.size() != 4 || !fits(4, capacity_)) return;
    bytes_.insert(bytes_.end(), magic.begin(), magic.end());
}

bool RecordFieldWriter::field(std::span<const std::uint8_t> value, std::size_t limit) {
    if (value.size() > std::numeric_limits<std::uint32_t>::max() || !fits(4 + value.size(), limit)) {
        return false;
    }
    putLittleEndian(value.size(), 4);
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return true;
}

bool RecordFieldWriter::field(std::string_view value, std::size_t limit) {
    return field(std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()), limit);
}

bool RecordFieldWriter::u64(std::uint64_t value, std::size_t limit) {
    if (!fits(8, limit)) return false;
    putLittleEndian(value, 8);
    return true;
}

void RecordFieldWriter::u32(std::uint32_t value) {
    if (fits(4, capacity_)) putLittleEndian(value, 4);
}

SensitiveBytes RecordFieldWriter::take() { return SensitiveBytes(std::move(bytes_)); }

bool RecordFieldReader::magic(std::string_view magic) noexcept {
    if (rest_.size() < magic.size() || std::memcmp(rest_.data(), magic.data(), magic.size()) != 0) return false;
    rest_ = rest_.subspan(magic.size());
    return true;
}

std::optional<std::uint64_t> RecordFieldReader::littleEndian(std::size_t width) noexcept {
    if (rest_.size() < width) return std::nullopt;
    std::uint64_t value = 0;
    // Each byte is widened to 64 bits before the shift, which reaches 56 for the last of 8 bytes.
    // The bytes 02 01 00 00 give 0x0102, or 258.
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{rest_[i]} << (8 * i);
    rest_ = rest_.subspan(width);
    return value;
}

std::optional<std::span<const std::uint8_t>> RecordFieldReader::field() noexcept {
    const std::span<const std::uint8_t> before = rest_;
    const std::optional<std::uint64_t> length = littleEndian(4);
    // The count is already consumed here, so a refusal has to put it back. With 10 bytes left and
    // a count of 7, only 6 remain after the count, and `rest_` returns to all 10.
    if (!length || *length > rest_.size()) {
        rest_ = before;
        return std::nullopt;
    }
    const std::span<const std::uint8_t> value = rest_.first(static_cast<std::size_t>(*length));
    rest_ = rest_.subspan(static_cast<std::size_t>(*length));
    return value;
}

std::optional<std::string_view> RecordFieldReader::textField() noexcept {
    const auto value = field();
    if (!value) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(value->data()), value->size());
}

std::optional<std::uint64_t> RecordFieldReader::u64() noexcept { return littleEndian(8); }

std::optional<std::uint32_t> RecordFieldReader::u32() noexcept {
    const auto value = littleEndian(4);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace vesk::runtime
