// An owned byte buffer for keys, plaintexts, ciphertexts and opaque crypto records. Its bytes are
// zero-filled before its storage is released or reused, however that happens: destruction, move,
// copy assignment or replacement. It holds one ordinary byte vector and nothing else, so a vector
// can hand its storage over without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// An owned text for secret material kept as text (a private key as Base64 of DER). Its
// characters are zero-filled before its storage is released or reused: on destruction, when a
// new value is assigned, and when it is moved from. A move copies and then wipes the source,
// because a short text lives inside the string object and would otherwise stay behind there.
// The text it is made from stays the caller's: a std::string given as an rvalue is wiped here,
// anything else is only copied.
class SensitiveText {
public:
    SensitiveText() noexcept = default;
    // Implicit, so a key text is written and assigned like any other string.
    SensitiveText(const char* text) : text_(text) {}
    SensitiveText(std::string_view text) : text_(text) {}
    SensitiveText(const std::string& text) : text_(text) {}
    SensitiveText(std::string&& text);
    SensitiveText(const SensitiveText& other) : text_(other.text_) {}
    SensitiveText(SensitiveText&& other);
    SensitiveText& operator=(const SensitiveText& other);
    SensitiveText& operator=(SensitiveText&& other);
    ~SensitiveText();

    std::string_view view() const noexcept { return text_; }
    std::size_t size() const noexcept { return text_.size(); }
    bool empty() const noexcept { return text_.empty(); }

    friend bool operator==(const SensitiveText& a, std::string_view b) noexcept { return a.view() == b; }

private:
    // Zero-fills every character, then sets the size to 0; the storage stays, all zero.
    void wipe() noexcept;

    std::string text_;
};

}  // namespace vesk::runtime
