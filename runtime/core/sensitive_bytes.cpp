#include "core/sensitive_bytes.h"

#include "crypto/core.h"

#include <utility>

namespace vesk::runtime {
namespace {

// Leaves the vector empty with no storage. Moving from a vector with the standard allocator
// already does this; the swap makes it a guarantee rather than an assumption.
void releaseStorage(std::vector<std::uint8_t>& bytes) noexcept { std::vector<std::uint8_t>().swap(bytes); }

}  // namespace

SensitiveBytes::SensitiveBytes(std::vector<std::uint8_t>&& bytes) noexcept : bytes_(std::move(bytes)) {
    releaseStorage(bytes);
}

SensitiveBytes::SensitiveBytes(const SensitiveBytes& other) : bytes_(other.bytes_) {}

SensitiveBytes::SensitiveBytes(SensitiveBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
    other.wipeAndRelease();
}

SensitiveBytes& SensitiveBytes::operator=(const SensitiveBytes& other) {
    if (this == &other) return *this;
    std::vector<std::uint8_t> copy(other.bytes_);
    wipeAndRelease();
    bytes_ = std::move(copy);
    return *this;
}

SensitiveBytes& SensitiveBytes::operator=(SensitiveBytes&& other) noexcept {
    if (this == &other) return *this;
    wipeAndRelease();
    bytes_ = std::move(other.bytes_);
    other.wipeAndRelease();
    return *this;
}

SensitiveBytes::~SensitiveBytes() { wipeAndRelease(); }

void SensitiveBytes::replace(std::vector<std::uint8_t>&& bytes) noexcept {
    wipeAndRelease();
    bytes_ = std::move(bytes);
    releaseStorage(bytes);
}

void SensitiveBytes::wipe() noexcept {
    // Volatile byte stores: the compiler may not drop them although the bytes die right after.
    crypto::secureWipe(bytes_.data(), bytes_.size());
    bytes_.clear();
}

void SensitiveBytes::wipeAndRelease() noexcept {
    wipe();
    releaseStorage(bytes_);
}

void wipeText(std::string& text) noexcept { crypto::secureWipe(text.data(), text.size()); }

SensitiveText::SensitiveText(std::string&& text) : text_(text) { wipeText(text); }

SensitiveText::SensitiveText(SensitiveText&& other) : text_(other.text_) { other.wipe(); }

// The own characters are wiped before the new ones are written, whether the string then reuses
// its storage (a shorter text leaves zeros behind it) or releases it for a larger one.
SensitiveText& SensitiveText::operator=(const SensitiveText& other) {
    if (this == &other) return *this;
    wipe();
    text_ = other.text_;
    return *this;
}

SensitiveText& SensitiveText::operator=(SensitiveText&& other) {
    if (this == &other) return *this;
    wipe();
    text_ = other.text_;
    other.wipe();
    return *this;
}

SensitiveText::~SensitiveText() { wipe(); }

void SensitiveText::wipe() noexcept {
    wipeText(text_);
    text_.clear();
}

}  // namespace vesk::runtime
