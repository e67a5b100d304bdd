// A fuzz input read front to back as the values one case needs: integers of fixed width (little
// endian) and byte strings carrying a 16-bit little-endian length. A read past the end answers
// zeros or the bytes that are left, so every input is a complete case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return offset_ >= size_; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(unsignedOf(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(unsignedOf(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(unsignedOf(4)); }
    std::int64_t i64() { return static_cast<std::int64_t>(unsignedOf(8)); }

    // Up to `max` bytes after a 16-bit length; fewer when the input ends first.
    std::string bytes(std::size_t max = 0xFFFF) {
        const std::size_t wanted = std::min<std::size_t>(u16(), max);
        const std::size_t taken = std::min(wanted, size_ - std::min(offset_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + offset_), taken);
        offset_ += taken;
        return out;
    }

private:
    std::uint64_t unsignedOf(std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width && offset_ < size_; ++i, ++offset_) {
            value |= static_cast<std::uint64_t>(data_[offset_]) << (8 * i);
        }
        return value;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};
