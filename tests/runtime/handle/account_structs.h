// Building the account entries' C structs in tests: views over test-owned texts, and structs that
// start as caller garbage with a valid header.
#pragma once

#include <vesk/runtime.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vesk::runtime::testing {

inline constexpr std::uint8_t kGarbageByte = 0xA5;

inline VeskRuntimeText viewOf(std::string_view text) { return {text.data(), text.size()}; }

// The C header's status and kind constants are plain ints; the structs carry them as uint32 words.
inline constexpr std::uint32_t unsignedOf(int value) { return static_cast<std::uint32_t>(value); }

inline VeskRuntimeBytes bytesView(std::string_view bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A struct on the heap: every byte garbage, then the header words of `version` and a size of
// sizeof(T) + extra (the extra bytes follow it, also garbage).
template <typename T>
struct CallerStruct {
    explicit CallerStruct(std::uint32_t version, std::size_t extra = 0)
        : bytes(std::make_unique<std::uint8_t[]>(sizeof(T) + extra)), total(sizeof(T) + extra) {
        std::memset(bytes.get(), kGarbageByte, total);
        const std::uint32_t header[4] = {static_cast<std::uint32_t>(total), version, 0, 0};
        std::memcpy(bytes.get(), header, sizeof header);
    }
    T* get() { return reinterpret_cast<T*>(bytes.get()); }
    T* operator->() { return get(); }
    bool tailUntouched() const {
        for (std::size_t i = sizeof(T); i < total; ++i) {
            if (bytes[i] != kGarbageByte) return false;
        }
        return true;
    }
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t total;
};

// A zeroed request with its header.
template <typename T>
T requestOf(std::uint32_t version) {
    T request{};
    request.size = sizeof(T);
    request.version = version;
    return request;
}

}  // namespace vesk::runtime::testing
