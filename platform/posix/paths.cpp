/*
 * Checks path texts, takes them apart and joins them. Validation runs in layers: each UTF-8
 * sequence is decoded, then the whole text is accepted, then the absolute form is checked
 * component by component. The splitting and joining functions do not validate, so they give
 * sensible results only for paths that are already normal.
 */
#include "posix/paths.h"

#include <cstdint>

namespace vesk::posix {

namespace {

// Length of the UTF-8 sequence starting at text[at], 0 when it is not a valid one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
        // C0 and C1 could only start overlong two-byte forms, so they are refused here and length
        // 2 needs no later check.
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // E0 80 80 decodes to 0 and is overlong; ED A0 80 gives the surrogate D800; F4 90 80 80 gives
    // 110000, past the last code point.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    return overlong || surrogate || point > 0x10FFFF ? 0 : length;
}

}  // namespace

bool isValidStoragePath(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    for (std::size_t at = 0; at < path.size();) {
        if (path[at] == '\0') {
            return false;
        }
        const std::size_t length = utf8SequenceLength(path, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

bool isNormalAbsolutePath(std::string_view path) {
    // Validity is tested before front(), which needs a non-empty text.
    if (path.size() > kMaximumPathBytes || !isValidStoragePath(path) || path.front() != '/' ||
        path.size() < 2) {
        return false;
    }
    std::size_t start = 1;
    while (true) {
        const std::size_t end = path.find('/', start);
        // For "/a/" the second round starts at the text's end, where substr gives an empty
        // component, so a trailing separator is refused like a doubled one.
        const std::string_view component = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

std::string parentPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The views point into the caller's text and must not outlive it; "/" gives no components.
std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = path.empty() || path.front() != '/' ? 0 : 1;
    while (start < path.size()) {
        const std::size_t end = path.find('/', start);
        components.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return components;
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (joined.empty() || joined.back() != '/') {
        joined.push_back('/');
    }
    joined.append(name);
    return joined;
}

}  // namespace vesk::posix
