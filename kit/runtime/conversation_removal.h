// Removal records of conversations, as the facade drives them: a cutoff (time, optional message
// id) up to which a removed chat stays hidden while no settled message lies after it. A presumed
// record (written when the person removes the chat) is given up on any server answer that still
// lists the chat; a confirmed one (the server said up to where) only when a newer message arrives.
// The wrappers are Runtime::isConversationRemoved, presumeConversationRemoval,
// recordConversationRemoval and retireConversationRemoval (conversation_removal.cpp).
#pragma once

#include "kit/runtime/runtime_result.h"

#include <cstdint>
#include <optional>

namespace vesk::kit {

// The shared status mapping of presume, record and retire after the entry returned `returnCode`:
// status 1 succeeds, 4 is StaleGeneration, any other (3 invalid request, 5 failure) is
// UnexpectedStatus with the status.
std::optional<RuntimeFailure> removalResult(std::uint32_t returnCode, std::uint32_t status);

}  // namespace vesk::kit
