// Everything stored about one account message that an abuse report discloses.
#pragma once

#include "ports/account_inbound_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

struct AccountMessageDisclosure {
    std::vector<AccountInboundRecord> copies;  // at most 256
    std::int32_t revision = 0;
    bool removed = false;
    std::optional<std::string> editMutationId;
};

}  // namespace vesk::runtime
