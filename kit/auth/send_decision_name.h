// The text of a chat's send decision code, as the catalogue caches write it.
#pragma once

#include <QString>

#include <cstdint>

namespace vesk::kit {

// 1 "allowed", 2 "request_pending", 3 "not_authorized", 4 "blocked", 5 "account_deleted"; any
// other code an empty text.
QString sendDecisionName(std::int64_t code);

}  // namespace vesk::kit
