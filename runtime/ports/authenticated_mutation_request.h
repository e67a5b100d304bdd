// A revoke or an edit as a stream record carries it: the command the record announces (with an
// empty replacement: the body travels encrypted), the direct envelope on the session between the
// two devices, and the record's stream position.
#pragma once

#include "ports/message_mutation_command.h"
#include "ports/mutation_resume_position.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime {

struct AuthenticatedMutationRequest {
    MessageMutationCommand command;
    std::string sessionKey;              // the direct session the envelope was sent on
    std::vector<std::uint8_t> envelope;  // the direct envelope as received
    MutationResumePosition position;
};

}  // namespace vesk::runtime
