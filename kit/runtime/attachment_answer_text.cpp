/*
 * Decodes a counted text field only after its stated length passes both limits, so no byte beyond
 * the field is read.
 */
#include "kit/runtime/attachment_answer_text.h"

#include "kit/runtime/runtime_text.h"

namespace vesk::kit {

std::optional<QString> statedAnswerText(const char* field, std::size_t capacity, std::uint32_t length,
                                        std::size_t maxBytes) {
    if (length > capacity || length > maxBytes) return std::nullopt;
    return decodeRuntimeText(field, length);
}

}  // namespace vesk::kit
