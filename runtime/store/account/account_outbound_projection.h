// The conversation's view of outgoing account text messages (rows of runtime_projections whose
// projection id is "account:" followed by the message id), kept in step with their outbox
// records by the Transaction's saveOutboundProjection, which updateOutbox calls whenever a
// record is accepted or fails for good.
//
// Projection states: 0 not yet sent, 1 sent, 2 failed, 3 deleted. An outgoing text projection is
// created in state 0 (2 when its record already failed, 1 when already accepted), moves 0 -> 2
// when its record fails, and 0|2 -> 1 with the server's time when the acceptance arrives; states
// 1 and 3 are never changed here. Records of kind "edit" and "revoke" have no projection of
// their own; those of kind "attachment" are projected by the attachment routes.
#pragma once

#include <string>
#include <string_view>

namespace vesk::runtime::account_store {

inline constexpr std::string_view kAccountProjectionIdPrefix = "account:";

// "account:" followed by the message id.
std::string accountProjectionId(std::string_view messageId);

}  // namespace vesk::runtime::account_store
