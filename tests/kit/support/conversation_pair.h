// Two people with real profiles (the account road's RoadProfile) who trust each other, and the
// relay that turns A's dispatched rows into settled messages on both sides: B holds A's text as a
// settled incoming message, A as a settled outgoing one. Chats are named by the caller.
#pragma once

#include "kit/support/account_road.h"

#include "platform_test_support.h"

#include <QString>

#include <optional>

namespace vesk::kit::testing {

class ConversationPair {
public:
    explicit ConversationPair(const RuntimeEntries& aliceEntries = RuntimeEntries{},
                              const RuntimeEntries& bobEntries = RuntimeEntries{});

    // Opens both profiles and makes each trust the other; a gtest failure when a step fails.
    void open();

    RoadProfile& alice() { return alice_; }
    RoadProfile& bob() { return bob_; }

    // A sends `text` in `chatId`; the message is relayed to B, processed and confirmed there, and
    // completed and adopted on A's side. Answers the message id (none after a failure).
    std::optional<QString> deliverText(const QString& chatId, const QString& text);
    // A edits its delivered message `messageId` (now at `expectedRevision`) in `chatId` to `text`,
    // relayed and settled on both sides like a text. Answers the message id (none after a failure).
    std::optional<QString> deliverEdit(const QString& chatId, const QString& messageId, const QString& text,
                                       std::int32_t expectedRevision);

private:
    // Sends A's intent, relays it to B and back to A, who completes it.
    std::optional<QString> deliver(const OutboundIntent& intent);

    windows_platform::testing::ProtectionKeyHome home_;
    AccountRelay relay_;
    RoadProfile alice_;
    RoadProfile bob_;
};

// A lower-case UUID text numbered `n` in a family named by its first hex digit.
QString uuidText(char family, int n);

}  // namespace vesk::kit::testing
