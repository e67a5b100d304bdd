// Read points, unread counts and removal records on two real profiles: B holds A's texts as
// settled incoming messages, A holds them as settled outgoing ones.
#include "kit/runtime/conversation_removal.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/conversation_pair.h"

#include <gtest/gtest.h>

#include <functional>

namespace vesk::kit::testing {
namespace {

// The status of the last record-read call, watched through the entry table.
std::uint32_t lastRecordReadStatus = 0;

// Calls the real entry and keeps the status it wrote. The facade returns no failure both for a
// stored point and for an unchanged one, so the status is the only way for a test to tell them
// apart.
std::uint32_t watchedRecordRead(VeskRuntimeHandle* handle, const VeskRuntimeRecordConversationReadRequestV1* request,
                                VeskRuntimeRecordConversationReadResultV1* result) {
    const std::uint32_t returned = vesk_runtime_handle_record_conversation_read_v1(handle, request, result);
    lastRecordReadStatus = result->status;
    return returned;
}

// One entry is replaced; the others keep their defaults.
RuntimeEntries watchingEntries() {
    RuntimeEntries entries;
    entries.recordConversationReadV1 = &watchedRecordRead;
    return entries;
}

// The helpers act on Bob's profile, the receiving side, except unread, which takes either profile.
// They turn a failed call into a test failure, so the tests can compare plain values.
class ConversationReads : public ::testing::Test {
protected:
    void SetUp() override { pair_.open(); }

    Runtime& bobs() { return pair_.bob().runtime(); }
    RuntimeGeneration bobGeneration() { return pair_.bob().generation(); }
    // Returns nothing both when no point is pending and when the call failed. The second case has
    // already failed the test through the expectation.
    std::optional<ConversationReadPoint> pending() {
        const RuntimeResult<std::optional<ConversationReadPoint>> read = bobs().pendingConversationReads(bobGeneration());
        EXPECT_TRUE(read.value) << "pending " << numberOf(read.failure.kind);
        return read.value ? *read.value : std::nullopt;
    }
    // Nothing and 0 differ: nothing means the chat has no settled message, 0 means it has some and
    // none is unread.
    std::optional<std::int64_t> unread(RoadProfile& profile, const QString& chat) {
        const RuntimeResult<std::optional<std::int64_t>> read =
            profile.runtime().conversationHasUnread(chat, profile.generation());
        EXPECT_TRUE(read.value) << "unread " << numberOf(read.failure.kind);
        return read.value ? *read.value : std::nullopt;
    }
    // A failed read counts as not removed, but the expectation has marked the test as failed by
    // then.
    bool removed(const QString& chat) {
        const RuntimeResult<bool> read = bobs().isConversationRemoved(chat, bobGeneration());
        EXPECT_TRUE(read.value) << "removed " << numberOf(read.failure.kind);
        return read.value.value_or(false);
    }

    const QString chat_ = uuidText('c', 1);
    const QString otherChat_ = uuidText('c', 2);
    // The second set of entries belongs to Bob, so the watched status changes only through his
    // runtime.
    ConversationPair pair_{RuntimeEntries{}, watchingEntries()};
};

// Follows the case where a report for one point finishes after the user has read further. The
// unread count goes from 2 to 1 to 0 as the point moves, and each step checks which point is still
// to be reported.
TEST_F(ConversationReads, AMarkAfterThePointMovedLeavesTheNewerPointUnreported) {
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<QString> first = pair_.deliverText(chat_, QStringLiteral("one"));
    const std::optional<QString> second = pair_.deliverText(chat_, QStringLiteral("two"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(unread(pair_.bob(), chat_), 2);
    EXPECT_EQ(pending(), std::nullopt) << "nothing read yet";

    // The value is an optional compared with true, so a failed call, which leaves it empty, fails
    // here too.
    ASSERT_EQ(bobs().recordMessageRead(chat_, *first, bobGeneration()).value, true);
    const std::optional<ConversationReadPoint> older = pending();
    ASSERT_TRUE(older);
    EXPECT_EQ(older->conversationId, chat_);
    EXPECT_EQ(older->messageId, *first);
    EXPECT_FALSE(older->readAt.isEmpty());
    EXPECT_EQ(unread(pair_.bob(), chat_), 1);

    ASSERT_EQ(bobs().recordMessageRead(chat_, *second, bobGeneration()).value, true);
    // The mark names the older point, which is no longer current. It is accepted without a failure
    // but must not mark the newer point, or that one would never be reported.
    EXPECT_FALSE(bobs().markConversationReadReported(*older, bobGeneration())) << "a moved point still succeeds";
    const std::optional<ConversationReadPoint> newer = pending();
    ASSERT_TRUE(newer) << "the newer point stays unreported";
    EXPECT_EQ(newer->messageId, *second);
    EXPECT_EQ(unread(pair_.bob(), chat_), 0);
    // This mark names the current point, so it takes effect and nothing stays pending.
    EXPECT_FALSE(bobs().markConversationReadReported(*newer, bobGeneration()));
    EXPECT_EQ(pending(), std::nullopt);

    // Reading an older message again leaves the point where it is.
    ASSERT_EQ(bobs().recordMessageRead(chat_, *first, bobGeneration()).value, true);
    EXPECT_EQ(pending(), std::nullopt);
}

// Both cases answer false, which is a successful call that moved nothing, and not a failure.
TEST_F(ConversationReads, AnUnknownOrStillPendingMessageLeavesThePointUnchanged) {
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<QString> settled = pair_.deliverText(chat_, QStringLiteral("settled"));
    ASSERT_TRUE(settled);
    EXPECT_EQ(bobs().recordMessageRead(chat_, uuidText('d', 9), bobGeneration()).value, false);
    EXPECT_EQ(pending(), std::nullopt);

    // A's own text still waiting in the outbox is no settled message of the chat.
    RoadProfile& alice = pair_.alice();
    OutboundIntent intent = alice.intentTo(pair_.bob(), 0, QStringLiteral("queued"));
    // The queued text is put into the chat that is read below. Otherwise the refusal could come
    // from a different chat and not from the pending state.
    intent.chatId = chat_;
    const RuntimeResult<AccountOutboundAnswer> created =
        alice.runtime().runAccountOutbound(AccountOutboundRequest::create(intent), alice.generation());
    ASSERT_TRUE(created.value && created.value->row);
    // The id is a real one that Alice's runtime has just returned, so only its unsettled state can
    // explain the false.
    EXPECT_EQ(alice.runtime().recordMessageRead(chat_, created.value->row->messageId, alice.generation()).value, false);
    // The outer optional is filled, meaning the call worked, and the inner one is empty, meaning
    // nothing is pending. A bare nullopt would make the outer one empty and stand for a failed
    // call.
    EXPECT_EQ(alice.runtime().pendingConversationReads(alice.generation()).value,
              std::optional<std::optional<ConversationReadPoint>>(std::in_place, std::nullopt));
}

// With equal times the message id decides: the id ending in 5 is stored first, so the one ending
// in 4 does not move the point. No message was delivered to this chat, so a server point needs no
// local message, unlike recordMessageRead.
TEST_F(ConversationReads, AServerPointWithAnEqualTimeAndASmallerIdChangesNothing) {
    ASSERT_FALSE(HasFatalFailure());
    const QString at = QStringLiteral("2026-01-02T03:04:05.000000Z");
    EXPECT_FALSE(bobs().recordConversationRead(chat_, uuidText('e', 5), at, bobGeneration()));
    EXPECT_EQ(lastRecordReadStatus, static_cast<std::uint32_t>(VESK_RUNTIME_READS_DONE));
    EXPECT_FALSE(bobs().recordConversationRead(chat_, uuidText('e', 4), at, bobGeneration()));
    EXPECT_EQ(lastRecordReadStatus, static_cast<std::uint32_t>(VESK_RUNTIME_READS_UNCHANGED));
    EXPECT_EQ(pending(), std::nullopt) << "a point the server reported is stored reported";
}

// The same chat is looked at from the sending side, where a settled message exists but none can be
// unread. The other chat has no message on either side.
TEST_F(ConversationReads, UnreadCountsOfOutgoingOnlyAndEmptyChats) {
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pair_.deliverText(chat_, QStringLiteral("hi")));
    EXPECT_EQ(unread(pair_.alice(), chat_), 0) << "only outgoing settled messages";
    EXPECT_EQ(unread(pair_.bob(), otherChat_), std::nullopt) << "no settled message";
}

// The reads are recorded in the reverse order of the messages: the newer message is marked read
// first. The older one must still come out first, so the order of the recording calls does not
// decide.
TEST_F(ConversationReads, PendingReadsComeOldestFirstOneAtATime) {
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<QString> older = pair_.deliverText(otherChat_, QStringLiteral("older"));
    const std::optional<QString> newer = pair_.deliverText(chat_, QStringLiteral("newer"));
    ASSERT_TRUE(older && newer);
    ASSERT_EQ(bobs().recordMessageRead(chat_, *newer, bobGeneration()).value, true);
    ASSERT_EQ(bobs().recordMessageRead(otherChat_, *older, bobGeneration()).value, true);

    const std::optional<ConversationReadPoint> first = pending();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->conversationId, otherChat_);
    EXPECT_EQ(first->messageId, *older);
    // The next point is handed out only once this one is marked as reported.
    ASSERT_FALSE(bobs().markConversationReadReported(*first, bobGeneration()));
    const std::optional<ConversationReadPoint> second = pending();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->conversationId, chat_);
    EXPECT_EQ(second->messageId, *newer);
}

// Presuming a removal needs no time from the caller. The chat counts as removed only while no
// message lies after the cutoff, so a single delivery ends it without any call to retire the
// record.
TEST_F(ConversationReads, APresumedRemovalOfAnEmptyChatEndsWithTheNextMessage) {
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(removed(chat_));
    ASSERT_FALSE(bobs().presumeConversationRemoval(chat_, bobGeneration()));
    EXPECT_TRUE(removed(chat_)) << "the cutoff is the epoch: nothing lies after it yet";
    ASSERT_TRUE(pair_.deliverText(chat_, QStringLiteral("back again")));
    EXPECT_FALSE(removed(chat_));
}

// Two chats keep the two kinds of record apart. The presumed one was made without a time and goes
// when retired without one. The confirmed one carries a cutoff and goes only for a later time.
TEST_F(ConversationReads, RetiringWithoutATimeDropsAPresumedRecordAndKeepsAConfirmedOne) {
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(bobs().presumeConversationRemoval(chat_, bobGeneration()));
    ASSERT_TRUE(removed(chat_));
    // The empty text stands for an unknown time.
    EXPECT_FALSE(bobs().retireConversationRemoval(chat_, QString(), bobGeneration()));
    EXPECT_FALSE(removed(chat_));

    const QString cutoff = QStringLiteral("2030-01-01T00:00:00.000000Z");
    ASSERT_FALSE(bobs().recordConversationRemoval(otherChat_, cutoff, QString(), bobGeneration()));
    ASSERT_TRUE(removed(otherChat_));
    EXPECT_FALSE(bobs().retireConversationRemoval(otherChat_, QString(), bobGeneration()));
    EXPECT_TRUE(removed(otherChat_)) << "a confirmed record stays without a time";
    // This time lies a year after the cutoff, so the confirmed record is dropped.
    EXPECT_FALSE(bobs().retireConversationRemoval(otherChat_, QStringLiteral("2031-01-01T00:00:00.000000Z"),
                                                  bobGeneration()));
    EXPECT_FALSE(removed(otherChat_)) << "a later time retires it";
}

TEST_F(ConversationReads, OversizedAndUpperCaseIdsAreRefusedBeforeAnyCall) {
    ASSERT_FALSE(HasFatalFailure());
    Runtime& runtime = bobs();
    const RuntimeGeneration g = bobGeneration();
    // One over the longest id that is still sent; the 1024 case after the loop shows the other
    // side of the limit.
    const QString long1025 = QString(1025, QLatin1Char('a'));
    // The shape is that of a valid id and only the letters are upper case, so the refusal must
    // come from the case.
    const QString upperUuid = QStringLiteral("C0000000-0000-4000-8000-00000000000A");
    const QString message = uuidText('d', 1);
    const QString at = QStringLiteral("2026-01-02T03:04:05.000000Z");
    // Each call has one bad argument while the others are well formed. Calls that return a result
    // give only their failure part, so that all fit one signature. The last id has a zero byte in
    // the middle; its length of 3 is given explicitly, since otherwise the text would end after
    // the first letter.
    const std::function<std::optional<RuntimeFailure>()> calls[] = {
        [&] { return runtime.recordConversationRead(long1025, message, at, g); },
        [&] { return runtime.recordConversationRead(chat_, long1025, at, g); },
        [&] { return runtime.recordConversationRead(chat_, message, QString(65, QLatin1Char('1')), g); },
        [&] { return runtime.markConversationReadReported({upperUuid, at, message}, g); },
        [&] { return runtime.markConversationReadReported({chat_, at, upperUuid}, g); },
        [&] { return runtime.recordMessageRead(upperUuid, message, g).failure; },
        [&] { return runtime.recordMessageRead(chat_, upperUuid, g).failure; },
        [&] { return runtime.conversationHasUnread(long1025, g).failure; },
        [&] { return runtime.isConversationRemoved(long1025, g).failure; },
        [&] { return runtime.presumeConversationRemoval(long1025, g); },
        [&] { return runtime.recordConversationRemoval(long1025, at, QString(), g); },
        [&] { return runtime.recordConversationRemoval(chat_, at, long1025, g); },
        [&] { return runtime.retireConversationRemoval(long1025, QString(), g); },
        [&] { return runtime.presumeConversationRemoval(QString::fromUtf8("a\0b", 3), g); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        const std::optional<RuntimeFailure> failure = calls[i]();
        ASSERT_TRUE(failure) << "call " << i;
        // For calls that return a result the optional is always filled, so comparing the kind is
        // what proves the refusal.
        EXPECT_EQ(failure->kind, RuntimeFailureKind::InvalidInput) << "call " << i;
    }
    // An id of the full length passes the check and gets a real answer: the call works and finds
    // no settled message.
    EXPECT_EQ(runtime.conversationHasUnread(QString(1024, QLatin1Char('a')), g).value,
              std::optional<std::optional<std::int64_t>>(std::in_place, std::nullopt)) << "1024 bytes are sent";
    // A default generation is refused just like one that is a single step too high.
    EXPECT_EQ(runtime.pendingConversationReads(RuntimeGeneration{}).failure.kind, RuntimeFailureKind::StaleGeneration);
    EXPECT_EQ(runtime.isConversationRemoved(chat_, RuntimeGeneration{g.value + 1}).failure.kind,
              RuntimeFailureKind::StaleGeneration);
}

// removalResult takes the entry's return value first and the status second. An unexpected status
// keeps its number as the failure code, so 3 and 5 can still be told apart.
TEST(ConversationRemovalStatus, OneSucceedsFourIsStaleAndTheRestAreUnexpected) {
    EXPECT_EQ(removalResult(0, VESK_RUNTIME_REMOVAL_DONE), std::nullopt);
    EXPECT_EQ(removalResult(0, VESK_RUNTIME_REMOVAL_STALE), runtimeFailure(RuntimeFailureKind::StaleGeneration));
    EXPECT_EQ(removalResult(0, VESK_RUNTIME_REMOVAL_INVALID), runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 3));
    EXPECT_EQ(removalResult(0, VESK_RUNTIME_REMOVAL_FAILED), runtimeFailure(RuntimeFailureKind::UnexpectedStatus, 5));
    // A return value other than 0 wins over the status: DONE is ignored, and the code is the
    // returned 6.
    EXPECT_EQ(removalResult(6, VESK_RUNTIME_REMOVAL_DONE), runtimeFailure(RuntimeFailureKind::InterfaceError, 6));
}

}  // namespace
}  // namespace vesk::kit::testing
