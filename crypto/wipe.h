// The core's one scope guard for secrets. A guard wipes the byte range it was given when its
// scope ends, on every way out, unless the range was handed on with release(). Wiping goes
// through cryptoWipe: the context's provider wipe when there is one, secureWipe otherwise (and
// always secureWipe for a guard made without a context).
//
// One guard guards one range; a function with several secrets holds several guards. A guard over
// an object takes the object's whole size, so it only accepts plain byte records and arrays,
// never a container whose bytes live elsewhere. Heap bytes the core allocates for a secret or a
// result it builds are held by a WipedBuffer, the same rule for a malloc'd range: wiped and freed
// on every way out unless handed on.
#pragma once

#include "crypto/core.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace vesk::crypto {

class WipeGuard {
public:
    WipeGuard(const CryptoCoreContext* ctx, void* data, std::size_t length) noexcept
        : ctx_(ctx), data_(data), length_(length) {}
    // The bytes an output span points at.
    WipeGuard(const CryptoCoreContext* ctx, CryptoOutSpan bytes) noexcept : WipeGuard(ctx, bytes.data, bytes.length) {}
    template <typename T>
    WipeGuard(const CryptoCoreContext* ctx, T& object) noexcept : WipeGuard(ctx, &object, sizeof object) {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>,
                      "a guard wipes plain bytes, not a pointer or a container");
    }
    template <typename T>
    explicit WipeGuard(T& object) noexcept : WipeGuard(nullptr, object) {}

    ~WipeGuard() { cryptoWipe(ctx_, data_, length_); }
    WipeGuard(const WipeGuard&) = delete;
    WipeGuard& operator=(const WipeGuard&) = delete;

    // The range now belongs to the caller (a result handed out): it is no longer wiped here.
    void release() noexcept { length_ = 0; }

private:
    const CryptoCoreContext* ctx_;
    void* data_;
    std::size_t length_;
};

// Wipes heap bytes the core allocated with malloc, then frees them. Null is ignored.
inline void freeWiped(void* bytes, std::size_t length, const CryptoCoreContext* ctx = nullptr) {
    if (bytes == nullptr) return;
    cryptoWipe(ctx, bytes, length);
    std::free(bytes);
}

// Wipes and frees a zero-terminated text the core allocated with malloc, and clears the pointer.
// Null is ignored.
inline void freeWipedText(char*& text) {
    if (text != nullptr) freeWiped(text, std::strlen(text) + 1);
    text = nullptr;
}


// Heap bytes (malloc) holding a secret or a result being built: wiped and freed when the owner
// ends, on every way out, unless handed on with release(). The heap form of WipeGuard; results
// handed out are freed later with freeWiped.
class WipedBuffer {
public:
    explicit WipedBuffer(const CryptoCoreContext* ctx = nullptr) noexcept : ctx_(ctx) {}
    ~WipedBuffer() { reset(); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;

    // Replaces the contents with `length` zero bytes (at least one is allocated, so an empty
    // buffer still has an address); false, and empty, when allocation fails.
    bool allocate(std::size_t length) noexcept {
        reset();
        data_ = static_cast<std::uint8_t*>(std::calloc(length == 0 ? 1 : length, 1));
        if (data_ == nullptr) return false;
        length_ = length;
        return true;
    }
    void reset() noexcept {
        if (data_ != nullptr) freeWiped(data_, length_ == 0 ? 1 : length_, ctx_);
        data_ = nullptr;
        length_ = 0;
    }
    // Takes the other's bytes over; the other is left empty.
    void takeFrom(WipedBuffer& other) noexcept {
        if (&other == this) return;
        reset();
        data_ = other.data_;
        length_ = other.length_;
        other.data_ = nullptr;
        other.length_ = 0;
    }
    // The bytes now belong to the caller, who frees them with freeWiped.
    std::uint8_t* release() noexcept {
        std::uint8_t* out = data_;
        data_ = nullptr;
        length_ = 0;
        return out;
    }
    std::uint8_t* data() const noexcept { return data_; }
    char* text() const noexcept { return reinterpret_cast<char*>(data_); }
    std::size_t size() const noexcept { return length_; }
    bool empty() const noexcept { return data_ == nullptr; }

private:
    const CryptoCoreContext* ctx_;
    std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace vesk::crypto
