// Texts across the runtime's C interface: the view of a Qt text's UTF-8 bytes handed in, and the
// strict reading of the bytes that come back (from a callback's arguments or a result's fixed
// character array).
//
// Invariant: a text read back is valid UTF-8 without a NUL byte, or it is refused (nothing);
// no replacement character ever stands in for bad bytes, and a leading byte-order mark is kept.
#pragma once

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vesk::kit {

// A view of the bytes (which must outlive it); empty bytes give the empty view (null, 0).
VeskRuntimeText runtimeTextView(const QByteArray& bytes) noexcept;

// The bytes as a text: nothing when the pointer is null with a non-zero length, when a NUL byte is
// among them or when they are not valid UTF-8. Length 0 is the empty text; the pointer is then
// not read.
std::optional<QString> decodeRuntimeText(const char* data, std::uint64_t length);

// The text of a fixed character array: the bytes up to the first NUL inside the array (never
// beyond it), read as decodeRuntimeText does.
std::optional<QString> fixedArrayText(const char* array, std::size_t capacity);

// The text holds no unpaired surrogate, so its UTF-8 form says exactly what it says.
bool isValidUtf16(const QString& text) noexcept;

}  // namespace vesk::kit
