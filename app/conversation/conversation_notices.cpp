/*
 * Translates the outcome of a send, a change or an attachment into a notice code, or nullptr when
 * there is nothing to tell. The switches have no default case, so a compiler can warn when an
 * outcome is added without a case.
 */
#include "app/conversation/conversation_notices.h"

#include "app/conversation/conversation_projection.h"

namespace vesk::app {

namespace Code = ConversationNoticeCode;

const char* textNotice(kit::SendOutcome outcome) {
    switch (outcome) {
        case kit::SendOutcome::Queued:
            return nullptr;
        case kit::SendOutcome::Rejected:
            return Code::kInvalidText;
        case kit::SendOutcome::Skipped:
        case kit::SendOutcome::Unavailable:
        case kit::SendOutcome::Failed:
            // Leaves the switch for the shared return, which also catches a value outside the
            // listed ones.
            break;
    }
    return Code::kSendFailed;
}

const char* mutationNotice(kit::MutationOutcome outcome) {
    switch (outcome) {
        case kit::MutationOutcome::Applied:
            return nullptr;
        case kit::MutationOutcome::Pending:
            return Code::kPending;
        case kit::MutationOutcome::Refused:
            return Code::kRefused;
        case kit::MutationOutcome::Rejected:
        case kit::MutationOutcome::Failed:
            return Code::kActionFailed;
    }
    // Reached only by a value that matches no case; it gives no notice, whereas the other two
    // functions answer with their general failure code.
    return nullptr;
}

const char* attachmentNotice(kit::AttachmentSendOutcome outcome) {
    switch (outcome) {
        case kit::AttachmentSendOutcome::Queued:
            return nullptr;
        case kit::AttachmentSendOutcome::InvalidFile:
            return Code::kInvalidFile;
        case kit::AttachmentSendOutcome::TooLarge:
            return Code::kFileTooLarge;
        case kit::AttachmentSendOutcome::Unconfirmed:
            return Code::kFileUnconfirmed;
        case kit::AttachmentSendOutcome::NotAllowed:
        case kit::AttachmentSendOutcome::Failed:
            break;
    }
    return Code::kFileFailed;
}

}  // namespace vesk::app
