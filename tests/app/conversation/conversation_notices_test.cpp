// The notice word each answer of a submission gives: every value of the three answer families.
#include "app/conversation/conversation_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vesk::app {
namespace {

// Runs one answer family through its notice function, row by row. A mismatch does not end the
// loop, so one run reports each wrong row of the table.
template <typename Outcome>
void expectWords(const char* (*notice)(Outcome), const std::vector<std::pair<Outcome, const char*>>& cases) {
    for (const auto& [outcome, expected] : cases) {
        const char* word = notice(outcome);
        // A null word means no notice and is compared as "(none)", since a std::string must not be
        // built from a null pointer. Having a std::string on one side also compares the characters
        // rather than two addresses. The number printed on failure tells which answer was wrong.
        EXPECT_EQ(std::string(word ? word : "(none)"), expected) << numberOf(outcome);
    }
}

// The tables are written by hand, so a value added to an answer family goes unchecked until it
// gets a row here.
TEST(ConversationNotices, EveryAnswerOfTextsMutationsAndAttachmentsGivesItsWord) {
    expectWords<kit::SendOutcome>(textNotice, {{kit::SendOutcome::Queued, "(none)"},
                                               {kit::SendOutcome::Rejected, "invalidText"},
                                               {kit::SendOutcome::Skipped, "sendFailed"},
                                               {kit::SendOutcome::Unavailable, "sendFailed"},
                                               {kit::SendOutcome::Failed, "sendFailed"}});
    // Applied alone is silent: Pending has a word of its own, and Rejected and Failed share one.
    expectWords<kit::MutationOutcome>(mutationNotice, {{kit::MutationOutcome::Applied, "(none)"},
                                                       {kit::MutationOutcome::Pending, "pending"},
                                                       {kit::MutationOutcome::Refused, "refused"},
                                                       {kit::MutationOutcome::Rejected, "actionFailed"},
                                                       {kit::MutationOutcome::Failed, "actionFailed"}});
    // NotAllowed and Failed give the same word, so the notice alone cannot tell them apart.
    expectWords<kit::AttachmentSendOutcome>(attachmentNotice,
                                            {{kit::AttachmentSendOutcome::Queued, "(none)"},
                                             {kit::AttachmentSendOutcome::InvalidFile, "invalidFile"},
                                             {kit::AttachmentSendOutcome::TooLarge, "fileTooLarge"},
                                             {kit::AttachmentSendOutcome::NotAllowed, "fileFailed"},
                                             {kit::AttachmentSendOutcome::Unconfirmed, "fileUnconfirmed"},
                                             {kit::AttachmentSendOutcome::Failed, "fileFailed"}});
}

}  // namespace
}  // namespace vesk::app
