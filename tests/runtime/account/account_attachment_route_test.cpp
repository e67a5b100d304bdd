// The route value: its validity bounds, its equality (outbox id ignored, times compared in
// canonical form), the record-to-route match and the mutation kinds.
#include "outbound_test_records.h"
#include "runtime/store/account/route_test_support.h"

#include "account/account_attachment_route_rules.h"
#include "account/account_outbound_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::routes {
namespace {

using Change = std::function<void(AccountAttachmentRoute&)>;

// Every row starts from a fresh valid route and changes at most one field, so a wrong verdict
// points at one rule. Limits are tried from both sides: 128 bytes of transfer id pass and 129
// fail, 16384 bytes of metadata pass and 16385 fail. The rows also separate what a route must not
// carry (body, descriptor, target message, expected revision) from what it may have or lack (reply
// id, recipient user, outbox id).
TEST(AccountAttachmentRouteValue, ValidityBounds) {
    // Well formed as a UUID but refused as an id, which tells the nil rule from the shape rule.
    // Two rows capture it by reference, so it has to outlive the loop below.
    const std::string nilUuid = "00000000-0000-0000-0000-000000000000";
    // The NUL row gives its length explicitly, because a plain literal would end at the NUL and
    // leave the valid text "tr". The security id rows sit at the signed 64-bit limit:
    // 9223372036854775807 is 2^63-1 and passes, while a number of 20 digits fails.
    const struct {
        const char* name;
        Change change;
        bool valid;
    } cases[] = {
        {"fixture", [](auto&) {}, true},
        {"transfer id empty", [](auto& r) { r.transferId.clear(); }, false},
        {"transfer id 128 bytes", [](auto& r) { r.transferId = std::string(128, 't'); }, true},
        {"transfer id 129 bytes", [](auto& r) { r.transferId = std::string(129, 't'); }, false},
        {"transfer id with NUL", [](auto& r) { r.transferId = std::string("tr\0x", 4); }, false},
        {"generation 0", [](auto& r) { r.generation = 0; }, false},
        {"generation -1", [](auto& r) { r.generation = -1; }, false},
        {"generation 1", [](auto& r) { r.generation = 1; }, true},
        {"kind text", [](auto& r) { r.intent.kind = "text"; }, false},
        {"kind edit", [](auto& r) { r.intent.kind = "edit"; }, false},
        {"body present", [](auto& r) { r.intent.body = outbound::sensitive("x"); }, false},
        {"descriptor present", [](auto& r) { r.intent.attachmentDescriptor = outbound::attachmentDescriptor(9); },
         false},
        {"target message", [](auto& r) { r.intent.targetMessageId = outbound::kTargetMessageId; }, false},
        {"expected revision", [](auto& r) { r.intent.expectedRevision = 1; }, false},
        {"relation revision", [](auto& r) { r.intent.relationRevision = 9; }, true},
        {"reply id", [](auto& r) { r.intent.replyToMessageId = outbound::kReplyToId; }, true},
        {"reply id not a UUID", [](auto& r) { r.intent.replyToMessageId = "reply"; }, false},
        {"no recipient user", [](auto& r) { r.intent.recipientUserId.clear(); }, true},
        {"recipient is the sender", [](auto& r) { r.intent.recipientUserId = r.intent.senderUserId; }, false},
        {"recipient security is the sender's",
         [](auto& r) { r.intent.recipientSecurityAccountId = r.intent.senderSecurityAccountId; }, false},
        {"submission id 37 bytes", [](auto& r) { r.intent.submissionId += "0"; }, false},
        {"submission id nil", [&](auto& r) { r.intent.submissionId = nilUuid; }, false},
        {"chat id upper case", [](auto& r) { r.intent.chatId = "2000000A-0000-4000-8000-000000000002"; }, false},
        {"sender device empty", [](auto& r) { r.intent.senderDeviceId.clear(); }, false},
        {"security id 19 digits", [](auto& r) { r.intent.senderSecurityAccountId = "9223372036854775807"; }, true},
        {"security id 20 digits", [](auto& r) { r.intent.senderSecurityAccountId = "10000000000000000000"; },
         false},
        {"security id 0", [](auto& r) { r.intent.recipientSecurityAccountId = "0"; }, false},
        {"created at empty", [](auto& r) { r.createdAt.clear(); }, false},
        // Printable is all that validity asks; the time shape is checked where it is stored.
        {"created at 64 printable bytes", [](auto& r) { r.createdAt = std::string(64, '~'); }, true},
        {"created at 65 bytes", [](auto& r) { r.createdAt = std::string(65, '1'); }, false},
        {"created at with a tab", [](auto& r) { r.createdAt = "2024-05-01T10:00:00\tZ"; }, false},
        {"created at with DEL", [](auto& r) { r.createdAt = "2024-05-01T10:00:00Z\x7f"; }, false},
        {"metadata empty", [](auto& r) { r.metadata.clear(); }, true},
        {"metadata 16384 bytes", [](auto& r) { r.metadata.assign(16384, 0xEE); }, true},
        {"metadata 16385 bytes", [](auto& r) { r.metadata.assign(16385, 0xEE); }, false},
        {"bound", [](auto& r) { r.outboxId = outbound::kOutboxId; }, true},
        {"outbox id nil", [&](auto& r) { r.outboxId = nilUuid; }, false},
        {"outbox id not a UUID", [](auto& r) { r.outboxId = "outbox-1"; }, false},
        {"outbox id 37 bytes", [](auto& r) { r.outboxId = outbound::kOutboxId; r.outboxId += '0'; }, false},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so no change leaks into the next one.
        AccountAttachmentRoute route = makeRoute();
        c.change(route);
        // EXPECT lets the loop go on after a failure; the row's name then says which case it was.
        EXPECT_EQ(route.isValid(), c.valid) << c.name;
    }
}

// Times are compared with six fraction digits, and further digits are cut off, not rounded.
// 09:00:00.0000009Z becomes 09:00:00.000000 and equals the fixture, where rounding would give
// .000001, the value that the next row shows to be different. Leaving out the Z makes a time
// unequal even though its digits agree.
TEST(AccountAttachmentRouteValue, EqualityIgnoresOutboxIdAndComparesCanonicalTimes) {
    const AccountAttachmentRoute route = makeRoute();
    const struct {
        const char* name;
        Change change;
        bool equal;
    } cases[] = {
        {"same", [](auto&) {}, true},
        {"bound", [](auto& r) { r.outboxId = outbound::kOutboxId; }, true},
        {"time with six zero digits", [](auto& r) { r.createdAt = kRouteCreatedAtCanonical; }, true},
        {"time with three zero digits", [](auto& r) { r.createdAt = "2024-04-30T09:00:00.000Z"; }, true},
        {"seventh fraction digit dropped", [](auto& r) { r.createdAt = "2024-04-30T09:00:00.0000009Z"; }, true},
        {"one microsecond later", [](auto& r) { r.createdAt = "2024-04-30T09:00:00.000001Z"; }, false},
        {"time without Z", [](auto& r) { r.createdAt = "2024-04-30T09:00:00"; }, false},
        {"other transfer", [](auto& r) { r.transferId = "transfer-2"; }, false},
        {"other generation", [](auto& r) { r.generation = 8; }, false},
        {"metadata one byte apart", [](auto& r) { r.metadata[1] = 0x03; }, false},
        {"metadata longer", [](auto& r) { r.metadata.push_back(0x00); }, false},
        {"other chat", [](auto& r) { r.intent.chatId = outbound::numberedUuid('2', 9); }, false},
        {"other reply", [](auto& r) { r.intent.replyToMessageId = outbound::kReplyToId; }, false},
        {"other relation revision", [](auto& r) { r.intent.relationRevision = 4; }, false},
    };
    for (const auto& c : cases) {
        // The copy differs from the route only by the row's change, so an unequal result comes
        // from that field.
        AccountAttachmentRoute other = route;
        c.change(other);
        // Checked in both directions, since an operator that normalised or skipped something on
        // one side only would pass a single check.
        EXPECT_EQ(route == other, c.equal) << c.name;
        EXPECT_EQ(other == route, c.equal) << c.name << " (reversed)";
    }

    // A time that does not parse is equal to nothing, not even to the same route.
    AccountAttachmentRoute unparsable = route;
    // Nine printable bytes satisfy validity but are no time, so equality has to cope with a value
    // that isValid lets through.
    unparsable.createdAt = "yesterday";
    EXPECT_TRUE(unparsable.isValid());
    // The same object stands on both sides: the operator takes no shortcut for identical operands.
    // Code that uses == to ask whether a route is unchanged therefore gets "no" when the time
    // cannot be parsed.
    EXPECT_FALSE(unparsable == unparsable);
    EXPECT_FALSE(unparsable == route);
    EXPECT_FALSE(route == unparsable);
}

// A record differs from its route in two expected ways, the descriptor and the relation revision,
// and the match has to overlook both. Anything else that tells one submission from another must
// still break it.
TEST(AccountAttachmentRouteValue, RecordMatchesTheRouteItWasMadeFrom) {
    const AccountAttachmentRoute route = makeRoute();
    // Queued: the exported descriptor and the relation revision looked up since.
    const AccountOutboundRecord queued = recordFor(route, 1, 12);
    // Without a descriptor in the record, the match below would not show that descriptors are
    // overlooked.
    ASSERT_FALSE(queued.intent.attachmentDescriptor.empty());
    EXPECT_TRUE(outboundRecordMatchesRoute(queued, route.intent));

    // Each row starts from the record that has just matched, so the single change is what breaks
    // the match.
    const struct {
        const char* name;
        std::function<void(AccountOutboundRecord&)> change;
    } mismatches[] = {
        {"other submission", [](auto& r) { r.intent.submissionId = outbound::numberedUuid('1', 2); }},
        {"other chat", [](auto& r) { r.intent.chatId = outbound::numberedUuid('2', 9); }},
        {"other recipient", [](auto& r) { r.intent.recipientUserId = outbound::numberedUuid('5', 9); }},
        {"other reply", [](auto& r) { r.intent.replyToMessageId = outbound::kReplyToId; }},
        {"a text", [](auto& r) {
             // A text carries a body where an attachment carries a descriptor, so the three fields
             // change together and the record has the form of a text.
             r.intent.kind = "text";
             r.intent.attachmentDescriptor = SensitiveBytes();
             r.intent.body = outbound::sensitive("hello");
         }},
    };
    for (const auto& c : mismatches) {
        AccountOutboundRecord record = queued;
        c.change(record);
        EXPECT_FALSE(outboundRecordMatchesRoute(record, route.intent)) << c.name;
    }

    // Only the record's relation revision is taken from the route, not the other way round.
    AccountAttachmentRoute revised = route;
    // The record says 12 and the route now says 5, and they still match.
    revised.intent.relationRevision = 5;
    EXPECT_TRUE(outboundRecordMatchesRoute(queued, revised.intent));
    // The record keeps its descriptor: the comparison works on a copy.
    EXPECT_EQ(queued.intent.relationRevision, 12u);
    // Guards the caller's record: a match that cleared the descriptor in place would damage what
    // is still to be used.
    EXPECT_FALSE(queued.intent.attachmentDescriptor.empty());
}

// Kinds are compared exactly: a capital letter, as in "Edit", or a trailing space, as in "revoke
// ", is enough to be no mutation. The empty kind is none either.
TEST(AccountAttachmentRouteValue, MutationKinds) {
    for (const char* kind : {"edit", "revoke"}) EXPECT_TRUE(isOutboundMutationKind(kind)) << kind;
    for (const char* kind : {"text", "attachment", "", "Edit", "revoke "}) EXPECT_FALSE(isOutboundMutationKind(kind)) << kind;
}

}  // namespace
}  // namespace vesk::runtime::testing::routes
