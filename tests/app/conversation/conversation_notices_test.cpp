// The notice word each answer of a submission gives: every value of the three answer families.
#include "app/conversation/conversation_notices.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::app {
namespace {

std::string word(const char* notice) { return notice ? notice : "(none)"; }

TEST(ConversationNotices, EveryTextAnswerGivesItsWord) {
    const struct {
        kit::SendOutcome outcome;
        const char* expected;
    } cases[] = {
        {kit::SendOutcome::Queued, "(none)"},       {kit::SendOutcome::Rejected, "invalidText"},
        {kit::SendOutcome::Skipped, "sendFailed"},  {kit::SendOutcome::Unavailable, "sendFailed"},
        {kit::SendOutcome::Failed, "sendFailed"},
    };
    for (const auto& c : cases) EXPECT_EQ(word(textNotice(c.outcome)), c.expected) << numberOf(c.outcome);
}

TEST(ConversationNotices, EveryMutationAnswerGivesItsWord) {
    const struct {
        kit::MutationOutcome outcome;
        const char* expected;
    } cases[] = {
        {kit::MutationOutcome::Applied, "(none)"},       {kit::MutationOutcome::Pending, "pending"},
        {kit::MutationOutcome::Refused, "refused"},      {kit::MutationOutcome::Rejected, "actionFailed"},
        {kit::MutationOutcome::Failed, "actionFailed"},
    };
    for (const auto& c : cases) EXPECT_EQ(word(mutationNotice(c.outcome)), c.expected) << numberOf(c.outcome);
}

TEST(ConversationNotices, EveryAttachmentAnswerGivesItsWord) {
    const struct {
        kit::AttachmentSendOutcome outcome;
        const char* expected;
    } cases[] = {
        {kit::AttachmentSendOutcome::Queued, "(none)"},
        {kit::AttachmentSendOutcome::InvalidFile, "invalidFile"},
        {kit::AttachmentSendOutcome::TooLarge, "fileTooLarge"},
        {kit::AttachmentSendOutcome::NotAllowed, "fileFailed"},
        {kit::AttachmentSendOutcome::Unconfirmed, "fileUnconfirmed"},
        {kit::AttachmentSendOutcome::Failed, "fileFailed"},
    };
    for (const auto& c : cases) EXPECT_EQ(word(attachmentNotice(c.outcome)), c.expected) << numberOf(c.outcome);
}

}  // namespace
}  // namespace vesk::app
