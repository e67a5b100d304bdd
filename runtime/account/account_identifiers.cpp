#include "account/account_identifiers.h"

#include "core/text_values.h"
#include "ports/account_limits.h"

namespace vesk::runtime {

bool isNonNilUuidText(std::string_view text) {
    return isLowercaseUuidText(text) && text.find_first_not_of("0-") != std::string_view::npos;
}

bool isCanonicalDecimalId(std::string_view text) {
    // The same shape as every other positive 64-bit decimal the runtime keeps as text.
    return parseDecimalInt64(text);
}

bool isAccountKeyGeneration(std::uint32_t generation) {
    return generation >= 1 && generation <= kAccountKeyGenerationMax;
}

}  // namespace vesk::runtime
