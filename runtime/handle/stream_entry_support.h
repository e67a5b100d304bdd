// Small pieces the conversation stream entries share: the composition of an open handle, the
// required text view of these families, the optional text view, and copying a runtime text into
// a result's fixed text field.
#pragma once

#include <vesk/runtime.h>

#include "composition/sqlite_product_runtime_composition.h"
#include "core/text_values.h"
#include "handle/c_views.h"
#include "handle/conversation_stream_status.h"
#include "handle/runtime_handle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

// A required text of 1..maximumLength bytes (1024 unless the field says otherwise), copied.
inline std::optional<std::string> requiredText(const VeskRuntimeText& view,
                                               std::uint64_t maximumLength = kStreamTextMaxBytes) {
    const std::optional<std::string_view> text = readTextView(view, 1, maximumLength);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Required bytes: a non-null pointer and 1..maximumLength bytes, copied.
inline std::optional<std::vector<std::uint8_t>> requiredBytes(const VeskRuntimeBytes& view,
                                                              std::uint64_t maximumLength) {
    if (view.data == nullptr || view.length == 0 || view.length > maximumLength) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(view.data, view.data + view.length);
}

// An optional text view: false when invalid; `out` empty when absent.
inline bool optionalText(const VeskRuntimeText& view, std::uint64_t maximumLength, std::optional<std::string>& out) {
    return readOptionalTextView(view.data, view.length, maximumLength, out);
}

// Copies `text` into `field` when it fits; its length goes to `length`. False (nothing written)
// when it does not fit.
template <std::size_t Capacity>
bool copyFixedText(std::string_view text, char (&field)[Capacity], std::uint32_t& length) noexcept {
    if (text.size() > Capacity) {
        return false;
    }
    std::copy(text.begin(), text.end(), field);
    length = static_cast<std::uint32_t>(text.size());
    return true;
}

}  // namespace vesk::runtime
