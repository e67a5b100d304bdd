// The fields of the device records: 4-byte magics, little-endian integers and length-prefixed
// fields (a 32-bit little-endian byte count, then the bytes).
//
// The writer reserves its whole bound up front and refuses a write past it, so the buffer is
// never moved while it grows and no copy of a secret is left in a released allocation; what was
// written is wiped unless it was taken. The reader refuses any read past the end.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::runtime {

class RecordFieldWriter {
public:
    // `capacity` bounds every write, checked or not.
    explicit RecordFieldWriter(std::size_t capacity);
    ~RecordFieldWriter();
    RecordFieldWriter(const RecordFieldWriter&) = delete;
    RecordFieldWriter& operator=(const RecordFieldWriter&) = delete;

    void magic(std::string_view magic);  // exactly 4 bytes
    // False, writing nothing, when the count would not fit 32 bits or the record would pass
    // `limit` (itself at most the capacity).
    bool field(std::span<const std::uint8_t> value, std::size_t limit);
    bool field(std::string_view value, std::size_t limit);
    bool u64(std::uint64_t value, std::size_t limit);
    // The closing word of a record: bounded only by the capacity.
    void u32(std::uint32_t value);
    std::size_t size() const noexcept { return bytes_.size(); }
    // The record; the writer is left empty.
    SensitiveBytes take();

private:
    bool fits(std::size_t more, std::size_t limit) const noexcept;
    void putLittleEndian(std::uint64_t value, std::size_t width);

    std::size_t capacity_;
    std::vector<std::uint8_t> bytes_;
};

class RecordFieldReader {
public:
    explicit RecordFieldReader(std::span<const std::uint8_t> bytes) noexcept : rest_(bytes) {}

    // True, and past it, when the next 4 bytes are `magic`.
    bool magic(std::string_view magic) noexcept;
    std::optional<std::span<const std::uint8_t>> field() noexcept;
    std::optional<std::string_view> textField() noexcept;
    std::optional<std::uint64_t> u64() noexcept;
    std::optional<std::uint32_t> u32() noexcept;
    std::size_t remaining() const noexcept { return rest_.size(); }

private:
    std::optional<std::uint64_t> littleEndian(std::size_t width) noexcept;

    std::span<const std::uint8_t> rest_;
};

}  // namespace vesk::runtime
