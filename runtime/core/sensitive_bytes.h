// An owned byte buffer for keys, plaintexts, ciphertexts and opaque crypto records. Its bytes are
// zero-filled before its storage is released or reused, however that happens: destruction, move,
// copy assignment or replacement. It holds one ordinary byte vector and nothing else, so a vector
// can hand its storage over without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vesk::runtime {

class SensitiveBytes {
public:
    SensitiveBytes() noexcept = default;
    // Takes the vector's storage over without copying; the vector is left empty and released.
    explicit SensitiveBytes(std::vector<std::uint8_t>&& bytes) noexcept;
    SensitiveBytes(const SensitiveBytes& other);
    // The other is left empty.
    SensitiveBytes(SensitiveBytes&& other) noexcept;
    // Copies the source first, so a failed copy leaves this buffer as it was.
    SensitiveBytes& operator=(const SensitiveBytes& other);
    SensitiveBytes& operator=(SensitiveBytes&& other) noexcept;
    ~SensitiveBytes();

    // Wipes and releases the own bytes, then takes the vector's storage over and leaves the
    // vector empty and released.
    void replace(std::vector<std::uint8_t>&& bytes) noexcept;

    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

private:
    // Zero-fills every byte, then sets the size to 0; the capacity stays.
    void wipe() noexcept;
    // wipe, then gives the storage back.
    void wipeAndRelease() noexcept;

    std::vector<std::uint8_t> bytes_;
};

// Zero-fills a text that held secret material (a key text, a decrypted body), keeping its size.
void wipeText(std::string& text) noexcept;

}  // namespace vesk::runtime
