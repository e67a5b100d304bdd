// What a hide, revoke or edit does to its message, from the mutation and the message's stored
// state, as one table.
#include "message/message_mutation_decision.h"
#include "runtime/store/shared_store_test.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing::mutation_store {
namespace {

using Decision = MessageMutationDecision;
using Kind = MessageMutationKind;

// Checks decideMessageMutation against a table that pairs a command with the stored state of its
// message. The target builders describe that state, and the command helpers turn valid commands
// into unusual ones. Nothing is written to a store and no row depends on another. This default
// target means that neither the message nor a tombstone is stored.
constexpr MutationTarget kNothingStored{};

// Direction 1 is the author's own message and 0 the other side's. Visibility 0 is visible, 1
// hidden, 2 revoked.
MutationTarget text(std::int32_t direction, std::uint32_t revision, std::int32_t visibility = 0) {
    return MutationTarget{true, 1, direction, revision, visibility};
}

// Differs from a text in its second value, 2 instead of 1. It stands at revision 1, so an edit
// expecting revision 2 would be pending if it were a text; the invalid result comes from the type.
MutationTarget attachment(std::int32_t direction) {
    return MutationTarget{true, 2, direction, 1, 0};
}

// Sets the visibility alone, as when a removal is known before its message is stored.
MutationTarget tombstoneOnly(std::int32_t visibility) {
    MutationTarget target;
    target.visibility = visibility;
    return target;
}

// Takes the command by value, so the shared one stays unchanged. The raw integer allows kinds
// outside the enum, such as 3 and -1.
MessageMutationCommand withKind(MessageMutationCommand command, std::int32_t kind) {
    command.kind = kind;
    return command;
}

MessageMutationCommand withExpected(MessageMutationCommand command, std::uint32_t expected) {
    command.expectedRevision = expected;
    return command;
}

TEST(MessageMutationApplyDecision, TableOfDecisions) {
    const MessageMutationCommand hide = removalCommand(Kind::hide, "m");
    const MessageMutationCommand revoke = removalCommand(Kind::revoke, "m", 1);
    const MessageMutationCommand edit = editCommand("m", 2, "new body", 1);
    // Built as an edit and then relabelled as kind 0, which keeps the body. The expected revision
    // is 0, so the body is all that makes this hide invalid; the revoke below works the same way
    // with kind 1.
    const MessageMutationCommand hideWithBody = withKind(editCommand("m", 0, "x"), 0);
    const MessageMutationCommand revokeWithBody = withKind(editCommand("m", 0, "x"), 1);
    // The body limit counts bytes: 5000 is the longest accepted edit and 5001 the shortest one
    // refused for length.
    const MessageMutationCommand edit5000 = editCommand("m", 2, std::string(5000, 'a'));
    const MessageMutationCommand edit5001 = editCommand("m", 2, std::string(5001, 'a'));
    const MessageMutationCommand editEmpty = editCommand("m", 2, "");

    // An edit expecting revision 2 applies at 2, waits at 1 and has no effect at 3. Validity comes
    // before state: a 5001-byte edit of a revoked message is invalid, not without effect. Revoked
    // is final, while a hidden message can still be edited or revoked. Expecting 4294967295 is
    // invalid, since adding one would wrap a 32-bit revision to 0.
    const struct {
        const char* name;
        MessageMutationCommand command;
        MutationTarget target;
        Decision expected;
    } cases[] = {
        {"hide of a stored message", hide, text(0, 1), Decision::hideApplies},
        {"hide before the message", hide, kNothingStored, Decision::hideApplies},
        {"hide of a hidden message", hide, text(1, 1, 1), Decision::hideApplies},
        {"hide of a revoked message", hide, text(1, 1, 2), Decision::noEffect},
        {"hide with an expected revision", withExpected(hide, 1), text(1, 1), Decision::invalid},
        {"hide carrying a body", hideWithBody, text(1, 1), Decision::invalid},

        {"revoke by the author", revoke, text(1, 1), Decision::revokeApplies},
        {"revoke before the message", revoke, kNothingStored, Decision::revokeApplies},
        {"revoke of a hidden message", revoke, text(1, 1, 1), Decision::revokeApplies},
        {"revoke of a revoked message", revoke, text(1, 1, 2), Decision::noEffect},
        {"revoke of a revoked message not stored", revoke, tombstoneOnly(2), Decision::noEffect},
        {"revoke by the other side", revoke, text(0, 1), Decision::invalid},
        {"revoke of an attachment message", revoke, attachment(1), Decision::revokeApplies},
        {"revoke with an expected revision", withExpected(revoke, 1), text(1, 1), Decision::invalid},
        {"revoke carrying a body", revokeWithBody, text(1, 1), Decision::invalid},

        {"edit at the expected revision", edit, text(1, 2), Decision::editAppliesNow},
        {"edit ahead of the message", edit, text(1, 1), Decision::editPending},
        {"edit behind the message", edit, text(1, 3), Decision::noEffect},
        {"edit before the message", edit, kNothingStored, Decision::editPending},
        {"edit of a hidden message", edit, text(1, 2, 1), Decision::editAppliesNow},
        {"edit of a revoked message", edit, text(1, 2, 2), Decision::noEffect},
        {"edit of the other side's message", edit, text(0, 2), Decision::invalid},
        {"edit of an attachment message", edit, attachment(1), Decision::invalid},
        {"edit of 5000 bytes", edit5000, text(1, 2), Decision::editAppliesNow},
        {"edit of 5001 bytes", edit5001, text(1, 2), Decision::invalid},
        {"edit without a body", editEmpty, text(1, 2), Decision::invalid},
        {"edit expecting revision 0", withExpected(edit, 0), text(1, 1), Decision::invalid},
        {"edit expecting the highest revision", withExpected(edit, 4294967294u), text(1, 4294967294u),
         Decision::editAppliesNow},
        {"edit expecting past the highest revision", withExpected(edit, 4294967295u), kNothingStored,
         Decision::invalid},
        {"edit of 5001 bytes, revoked", edit5001, text(1, 2, 2), Decision::invalid},

        {"kind 3", withKind(hide, 3), text(1, 1), Decision::invalid},
        {"kind -1", withKind(hide, -1), kNothingStored, Decision::invalid},
    };
    for (const auto& c : cases) {
        // A mismatch prints the row name and the loop goes on, so one run reports all wrong rows.
        EXPECT_EQ(decideMessageMutation(c.command, c.target), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vesk::runtime::testing::mutation_store
