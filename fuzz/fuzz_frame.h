// Struct words of the C interface as a fuzz input chooses them, for the targets that call C
// entries: the four header words (mostly well-formed, so calls get past the checks often), the
// return code the fixed check order must give for them, and a struct's bytes with a tail past its
// minimum that no entry may write.
#pragma once

#include <vesk/runtime.h>

#include "fuzz_check.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

inline constexpr std::size_t kTail = 8;

struct Words {
    std::uint32_t size, version, reserved0, reserved1;
};

inline Words wordsFrom(FuzzInput& in, std::uint32_t minimum, std::uint32_t version = 1) {
    // Mostly well-formed, so the calls get past the checks often.
    const std::uint8_t shape = in.u8();
    Words w{minimum, version, 0, 0};
    if (shape & 1) w.size = in.u32();
    if (shape & 2) w.version = in.u32();
    if (shape & 4) w.reserved0 = in.u32();
    if (shape & 8) w.reserved1 = in.u32();
    if (shape & 16) w.size = minimum + (in.u8() % (kTail + 1));
    return w;
}

inline std::uint32_t expectedCheck(const Words* w, std::uint32_t minimum, std::uint32_t version = 1) {
    if (w == nullptr) return VESK_RUNTIME_RETURN_NULL_POINTER;
    if (w->size < minimum) return VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL;
    if (w->version != version) return VESK_RUNTIME_RETURN_VERSION_MISMATCH;
    if (w->reserved0 != 0 || w->reserved1 != 0) return VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO;
    return VESK_RUNTIME_RETURN_RAN;
}

// A text view into `pool` (or null) with a length the input chooses: mostly within the pool,
// sometimes any 32-bit length (a null pointer keeps it; a pointer clips it to the pool).
inline VeskRuntimeText viewInto(FuzzInput& in, const std::string& pool) {
    const std::uint8_t shape = in.u8();
    const std::uint64_t length = (shape & 1) ? in.u32() : std::min<std::uint64_t>(in.u16(), pool.size());
    if (shape & 2) return VeskRuntimeText{nullptr, length};
    return VeskRuntimeText{pool.data(), std::min<std::uint64_t>(length, pool.size())};
}

template <typename Struct>
struct Framed {
    alignas(8) std::uint8_t bytes[sizeof(Struct) + kTail];
    Framed(FuzzInput& in, const Words& w) {
        for (std::uint8_t& b : bytes) b = in.u8();
        std::memcpy(bytes, &w, sizeof w);
    }
    Struct* get() { return reinterpret_cast<Struct*>(bytes); }
    Struct value() const {
        Struct out;
        std::memcpy(&out, bytes, sizeof out);
        return out;
    }
};


// The call answered `expected`. A refused call left the result's bytes as they were (false); a
// call that ran (true) wrote a well-formed header, kept the caller's size, left the reserved words
// (reserved2 included) zero and wrote nothing past the minimum.
template <typename Result>
bool checkFrameWritten(const Framed<Result>& after, const std::uint8_t* before, std::uint32_t code,
                       std::uint32_t expected) {
    FUZZ_CHECK(code == expected);
    if (code != VESK_RUNTIME_RETURN_RAN) {
        FUZZ_CHECK(std::memcmp(after.bytes, before, sizeof after.bytes) == 0);
        return false;
    }
    const Result r = after.value();
    Words w;
    std::memcpy(&w, before, sizeof w);
    FUZZ_CHECK(r.size == w.size && r.version == 1 && r.reserved0 == 0 && r.reserved1 == 0 && r.reserved2 == 0);
    FUZZ_CHECK(std::memcmp(after.bytes + sizeof(Result), before + sizeof(Result), kTail) == 0);
    return true;
}
