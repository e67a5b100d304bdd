/*
 * Converts between the C interface's text views and string views without copying, so both
 * directions point into memory that must outlive the view.
 */
#include "handle/c_views.h"

#include <cstddef>

namespace vesk::runtime {

std::optional<std::string_view> readTextView(const VeskRuntimeText& view, std::uint64_t minimumLength,
                                             std::uint64_t maximumLength) noexcept {
    // Empty text is refused even with a minimum of 0.
    if (view.data == nullptr || view.length < minimumLength || view.length > maximumLength ||
        view.length == 0) {
        return std::nullopt;
    }
    const std::string_view text(view.data, static_cast<std::size_t>(view.length));
    // An embedded NUL would make C string functions see a shorter text.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string_view> readTextView(const VeskRuntimeText* view, std::uint64_t minimumLength,
                                             std::uint64_t maximumLength) noexcept {
    if (view == nullptr) {
        return std::nullopt;
    }
    return readTextView(*view, minimumLength, maximumLength);
}

VeskRuntimeText textViewOf(std::string_view text) noexcept {
    if (text.empty()) {
        return VeskRuntimeText{nullptr, 0};
    }
    // The result isn't NUL-terminated; readers must use the length.
    return VeskRuntimeText{text.data(), text.size()};
}

}  // namespace vesk::runtime
