// Big-endian integer reads and writes for the core's byte formats.
#pragma once

#include <cstdint>

namespace vesk::crypto::byte_order {

// Shifts place the high byte first, so the result does not depend on the host's byte order and out
// needs no alignment: 0x1234 is written as 12 34.
inline void putU16(std::uint8_t* out, std::uint16_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 8);
    out[1] = static_cast<std::uint8_t>(v);
}

inline void putU32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

inline void putU64(std::uint8_t* out, std::uint64_t v) {
    putU32(out, static_cast<std::uint32_t>(v >> 32));
    putU32(out + 4, static_cast<std::uint32_t>(v));
}

inline std::uint16_t getU16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>((in[0] << 8) | in[1]);
}

inline std::uint32_t getU32(const std::uint8_t* in) {
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would
    // overflow into the sign bit.
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
           std::uint32_t{in[3]};
}

inline std::uint64_t getU64(const std::uint8_t* in) {
    // The upper half must be 64 bits wide before it is shifted, since shifting a 32-bit value by
    // 32 is undefined.
    return (std::uint64_t{getU32(in)} << 32) | getU32(in + 4);
}

}  // namespace vesk::crypto::byte_order
