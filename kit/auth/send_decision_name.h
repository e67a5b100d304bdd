// The text of a chat's send decision code, both ways: the catalogue caches write it with
// sendDecisionName, and the live-frame, chat-list and cache readers read it back with
// decodeSendDecisionCode. One table serves both.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// A chat's send decision code; its wire and cache text is sendDecisionName's, read back by
// decodeSendDecisionCode.
enum class SendDecisionCode : std::uint32_t {
    Allowed = 1,
    RequestPending = 2,
    NotAuthorized = 3,
    Blocked = 4,
    AccountDeleted = 5,
};

// 1 "allowed", 2 "request_pending", 3 "not_authorized", 4 "blocked", 5 "account_deleted"; any
// other code an empty text.
QString sendDecisionName(std::int64_t code);

// The code of one of the five texts, matched exactly (case-sensitive); none for any other text.
std::optional<SendDecisionCode> decodeSendDecisionCode(const QString& text);

}  // namespace vesk::kit
