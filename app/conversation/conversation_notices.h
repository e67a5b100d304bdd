// The notice each answer of a submission gives in the open conversation: a new text
// (kit::SendOutcome), an edit, hide or revoke (kit::MutationOutcome), a file or photo
// (kit::AttachmentSendOutcome). nullptr means the answer gives no notice (it was accepted).
// Pure functions; any thread.
#pragma once

#include "kit/conversation/conversation_outcomes.h"

namespace vesk::app {

// Rejected (not acceptable, or sending no longer allowed) is "invalidText"; every other failure
// "sendFailed".
const char* textNotice(kit::SendOutcome outcome);
// Pending is "pending" (the only notice that is not an error), Refused "refused", Rejected and
// Failed "actionFailed".
const char* mutationNotice(kit::MutationOutcome outcome);
// InvalidFile "invalidFile", TooLarge "fileTooLarge", Unconfirmed "fileUnconfirmed", NotAllowed and
// Failed "fileFailed".
const char* attachmentNotice(kit::AttachmentSendOutcome outcome);

}  // namespace vesk::app
