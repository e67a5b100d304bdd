// One entry of the account inbox: the copy as received and where its processing stands.
#pragma once

#include "vesk/runtime/account_inbound_envelope_v2.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct AccountInboundRecord {
    AccountInboundEnvelopeV2 envelope;
    // 1 admitted, 2 blocked, 3 applied, 4 applied and acknowledged, 5 rejected,
    // 6 rejected and confirmed.
    std::int32_t state = 1;
    std::string reason;  // at most 128 bytes
};

}  // namespace vesk::runtime
