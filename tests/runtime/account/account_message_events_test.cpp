/*
 * Checks which runtime event, if there is one, follows from the result of an outbound or inbound
 * account message operation. Two helpers build results that differ in kind, role, state, change
 * flag and ids. The table passes them through the mapping functions while it is being built and
 * keeps each optional event beside the expected label and message id. One loop then compares them,
 * with a missing label standing for no event.
 */
#include "account/account_message_events.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

// The three ids differ, so an event that swaps the chat, the message's own id and the target fails
// the comparison.
constexpr const char* kChat = "20000000-0000-4000-8000-000000000002";
constexpr const char* kOwnId = "70000000-0000-4000-8000-000000000007";
constexpr const char* kTarget = "90000000-0000-4000-8000-000000000009";
constexpr RuntimeGeneration kEventGeneration = 4;

AccountOutboundResult outboundOf(const char* kind, bool changed, const char* chat = kChat) {
    AccountOutboundResult result;
    result.status = AccountSecurityStatus::ok;
    result.projectionChanged = changed;
    AccountOutboundRecord record;
    record.intent.kind = kind;
    record.intent.chatId = chat;
    record.messageId = kOwnId;
    // An edit or revoke carries its own id and a target, which lets the table tell which of the
    // two the event names. The conversion to std::string compares characters; two const char*
    // values would compare addresses.
    if (std::string(kind) == "edit" || std::string(kind) == "revoke") record.intent.targetMessageId = kTarget;
    result.record = record;
    return result;
}

AccountSecurityResult inboundOf(AccountCopyRole role, AccountInboxState state, bool applied,
                                const char* chat = kChat, const char* message = kOwnId) {
    AccountSecurityResult result;
    result.status = AccountSecurityStatus::ok;
    result.applied = applied;
    AccountInboundRecord record;
    // The envelope holds the role as a plain number, hence the cast from the enum.
    record.envelope.copyRole = static_cast<std::uint32_t>(role);
    record.envelope.chatId = chat;
    record.envelope.messageId = message;
    record.state = state;
    result.record = record;
    return result;
}

struct EventCase {
    const char* name;
    // Filled when the table is built, so the mapping has already run for every row before the loop
    // looks at the first one.
    std::optional<RuntimeEventRecord> event;
    const char* label;      // nullptr: no event
    const char* messageId;
};

TEST(AccountMessageEventsTest, TheRuleTableChoosesDirectionAndMessage) {
    using State = AccountInboxState;
    using Role = AccountCopyRole;
    AccountOutboundResult withoutRecord = outboundOf("text", true);
    // Only the record is removed; status and change flag still ask for an event, so the missing
    // record alone must suppress it.
    withoutRecord.record.reset();
    AccountSecurityResult inboundWithoutRecord = inboundOf(Role::recipient, State::applied, true);
    inboundWithoutRecord.record.reset();

    // For inbound copies the role is decided first: a sender copy is "outgoing" in both states. A
    // recipient copy is "imported" when acknowledged and "incoming" when applied. A false applied
    // flag suppresses the event even if the record's state is applied.
    const std::vector<EventCase> cases = {
        {"completed edit names its target", outboundMessageEvent(outboundOf("edit", true), kEventGeneration),
         "outgoing", kTarget},
        {"completed revoke names its target", outboundMessageEvent(outboundOf("revoke", true), kEventGeneration),
         "outgoing", kTarget},
        {"a text names itself", outboundMessageEvent(outboundOf("text", true), kEventGeneration), "outgoing", kOwnId},
        {"an attachment names itself", outboundMessageEvent(outboundOf("attachment", true), kEventGeneration),
         "outgoing", kOwnId},
        {"no projection change", outboundMessageEvent(outboundOf("text", false), kEventGeneration), nullptr, nullptr},
        {"no outbound record", outboundMessageEvent(withoutRecord, kEventGeneration), nullptr, nullptr},
        {"outbound empty chat id", outboundMessageEvent(outboundOf("text", true, ""), kEventGeneration), nullptr,
         nullptr},
        {"own copy acknowledged",
         inboundMessageEvent(inboundOf(Role::sender, State::acknowledged, true), kEventGeneration), "outgoing", kOwnId},
        {"own copy applied", inboundMessageEvent(inboundOf(Role::sender, State::applied, true), kEventGeneration),
         "outgoing", kOwnId},
        {"received copy acknowledged",
         inboundMessageEvent(inboundOf(Role::recipient, State::acknowledged, true), kEventGeneration), "imported",
         kOwnId},
        {"received copy applied",
         inboundMessageEvent(inboundOf(Role::recipient, State::applied, true), kEventGeneration), "incoming", kOwnId},
        {"not applied by the call",
         inboundMessageEvent(inboundOf(Role::recipient, State::applied, false), kEventGeneration), nullptr, nullptr},
        {"no inbound record", inboundMessageEvent(inboundWithoutRecord, kEventGeneration), nullptr, nullptr},
        {"inbound empty chat id",
         inboundMessageEvent(inboundOf(Role::recipient, State::applied, true, ""), kEventGeneration), nullptr, nullptr},
        {"inbound empty message id",
         inboundMessageEvent(inboundOf(Role::recipient, State::applied, true, kChat, ""), kEventGeneration), nullptr,
         nullptr},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.label == nullptr) {
            EXPECT_FALSE(c.event.has_value());
            continue;
        }
        // Guards the dereferences below. A failure here leaves the whole test, so later rows are
        // not checked in that run.
        ASSERT_TRUE(c.event.has_value());
        EXPECT_EQ(c.event->kind, RuntimeEventKind::message);
        EXPECT_EQ(c.event->generation, kEventGeneration);
        EXPECT_EQ(c.event->label, c.label);
        EXPECT_EQ(c.event->firstId, kChat);
        EXPECT_EQ(c.event->secondId, c.messageId);
    }
}

}  // namespace
}  // namespace vesk::runtime
