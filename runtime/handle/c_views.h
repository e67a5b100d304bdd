// Reading the text views callers pass in requests and host tables.
//
// A text view is accepted only when its pointer is not null, its length lies in the field's range
// and its bytes hold no NUL byte: an empty view, a null pointer with a length and an embedded NUL
// are all invalid, so two different views can never name the same identifier. The view is read,
// never kept: callers copy what they keep before the entry returns.
#pragma once

#include <vesk/runtime.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::runtime {

// The view's bytes when it is valid for a field of minimumLength..maximumLength bytes. An empty
// view is invalid whatever the range; a text that may be absent is read with
// readOptionalTextView (core/text_values.h).
std::optional<std::string_view> readTextView(const VeskRuntimeText& view, std::uint64_t minimumLength,
                                             std::uint64_t maximumLength) noexcept;

// The same for a view given by pointer; a null pointer is invalid.
std::optional<std::string_view> readTextView(const VeskRuntimeText* view, std::uint64_t minimumLength,
                                             std::uint64_t maximumLength) noexcept;

// A view over the runtime's own text, for handing it to the host: an empty text becomes the null
// pointer with length 0.
VeskRuntimeText textViewOf(std::string_view text) noexcept;

}  // namespace vesk::runtime
