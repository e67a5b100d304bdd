// Texts of the attachment entries' answers: a fixed character field with the length the answer
// states beside it (no terminator). Private to kit/runtime/.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vesk::kit {

// The first `length` bytes of `field` as a text (decodeRuntimeText: valid UTF-8 without NUL);
// none when the length exceeds the field's capacity or `maxBytes`. Length 0 is the empty text.
std::optional<QString> statedAnswerText(const char* field, std::size_t capacity, std::uint32_t length,
                                        std::size_t maxBytes);

template <std::size_t N>
std::optional<QString> statedAnswerText(const char (&field)[N], std::uint32_t length, std::size_t maxBytes = N) {
    return statedAnswerText(field, N, length, maxBytes);
}

}  // namespace vesk::kit
