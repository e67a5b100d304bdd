/*
 * Moves messages from alice to bob through two real profiles and a relay. open() has to run first,
 * because the deliveries build on the mutual trust it sets up. deliverText and deliverEdit only
 * shape an intent; deliver takes it through one full round in which each stage feeds the next:
 * alice's row goes to the relay, and the relay's two copies go back to the two profiles.
 */
#include "kit/support/conversation_pair.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {

ConversationPair::ConversationPair(const RuntimeEntries& aliceEntries, const RuntimeEntries& bobEntries)
    : alice_(QStringLiteral("a1100000-0000-4000-8000-00000000000a"), QStringLiteral("1001"), aliceEntries),
      bob_(QStringLiteral("b2200000-0000-4000-8000-00000000000b"), QStringLiteral("2002"), bobEntries) {}

void ConversationPair::open() {
    for (RoadProfile* profile : {&alice_, &bob_}) {
        profile->open();
        // A fatal assertion inside a helper returns from that helper only, so open() has to ask
        // gtest after each step and stop by itself.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    alice_.trust(bob_);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    bob_.trust(alice_);
}

std::optional<QString> ConversationPair::deliverText(const QString& chatId, const QString& text) {
    OutboundIntent intent = alice_.intentTo(bob_, 0, text);
    intent.chatId = chatId;
    return deliver(intent);
}

std::optional<QString> ConversationPair::deliverEdit(const QString& chatId, const QString& messageId,
                                                     const QString& text, std::int32_t expectedRevision) {
    OutboundIntent intent = alice_.intentTo(bob_, 2, text, messageId, expectedRevision);
    intent.chatId = chatId;
    return deliver(intent);
}

std::optional<QString> ConversationPair::deliver(const OutboundIntent& intent) {
    const std::optional<AccountOutboundRow> row = alice_.send(intent, bob_);
    if (!row) return std::nullopt;
    const std::optional<RelayedSubmission> relayed = relay_.accept(row->payload, alice_.sender());
    EXPECT_TRUE(relayed) << "the payload is a submission";
    if (!relayed) return std::nullopt;
    // Bob takes his copy in before alice completes her row, so her side is not completed for a
    // message he failed to receive.
    const std::optional<AccountInboxEntry> bobs = bob_.receive(relayed->recipientCopy);
    if (!bobs) return std::nullopt;
    // The completion of an edit also carries the relay's revision; a text completes with the
    // acceptance alone.
    const bool edit = row->kind == numberOf(AccountOutboundKind::Edit);
    const RuntimeResult<AccountOutboundAnswer> completed = alice_.runtime().runAccountOutbound(
        edit ? AccountOutboundRequest::completeMutation(*row, relayed->acceptance, relayed->revision)
             : AccountOutboundRequest::complete(*row, relayed->acceptance),
        alice_.generation());
    EXPECT_TRUE(completed.value && completed.value->row) << "complete";
    if (!alice_.receive(relayed->senderCopy)) return std::nullopt;
    return row->messageId;
}

// `n` is written in decimal and zero-padded to twelve digits: family 'c' with 42 gives
// c0000000-0000-4000-8000-000000000042.
QString uuidText(char family, int n) {
    return QString(QLatin1Char(family)) + QStringLiteral("0000000-0000-4000-8000-") +
           QStringLiteral("%1").arg(n, 12, 10, QLatin1Char('0'));
}

}  // namespace vesk::kit::testing
