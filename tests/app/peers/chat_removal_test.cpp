// The chat removal of the people projection over a real session, its real runtime and catalogue
// against a scripted service: the row is marked while the removal runs, each answer of the service
// gives its list and notice, an id not of the list's form is refused unsent, and a removal asked
// for while a lookup runs is refused without disturbing it.
#include "app/peers/peer_probe.h"
#include "app/peers/peer_session_fixture.h"

#include "kit/session/session_fixture.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using kit::testing::RecordedRequest;
using kit::testing::runUntil;
using testing::errorBody;
using testing::itemsBody;
using testing::jsonAnswer;
using testing::serviceChat;
using T = PeerText;

// Each test loads a projection from a list of two chats, calls deleteChat() and checks what came
// of it. The service side is steered by chatsAnswer, the current answer for the chat list, and by
// the respond hook, which sees each request first and returns nullopt to leave it to the fixture.
// The fixture records views, notices, busy changes and session checks, so tests clear those
// records before the call they examine. PeerProjectionProbe shows which removals and lookups the
// projection still holds.
constexpr int kChatRemovalDeadlineMs = 10000;
using testing::parties::kChatB;
using testing::parties::kChatC;
using testing::parties::kNumberB;
using testing::parties::kNumberC;
// Has to spell the same id as kChatB: the hook compares the whole target, and a mismatch would
// leave the DELETE without its scripted answer.
const QByteArray kDeleteB = "/v1/chats/0c0c0c0c-0000-4000-8000-0000000000b1";

QByteArray chatB() {
    return serviceChat(kChatB, kNumberB, QStringLiteral("Bea"), QStringLiteral("2026-02-01T10:00:00Z"));
}
// A month later than chatB(). The service lists B before C, yet the expected order is C, B, with
// the newer chat first.
QByteArray chatC() {
    return serviceChat(kChatC, kNumberC, QStringLiteral("Cid"), QStringLiteral("2026-03-01T10:00:00Z"));
}

QByteArray removalBody(const QString& chatId) {
    return "{\"chatId\":\"" + chatId.toUtf8() + "\",\"removedUpToAt\":\"2026-03-01T10:00:00Z\"}";
}

QStringList chatIds(const ChatsView& view) {
    QStringList ids;
    for (const ChatRow& row : view.rows) ids.append(row.conversationId);
    return ids;
}

class ChatRemovalTest : public testing::PeerSessionTest {
protected:
    // Set in the constructor, so it is in place before loaded() fetches the list.
    ChatRemovalTest() { chatsAnswer = jsonAnswer(200, itemsBody({chatB(), chatC()})); }

    // Counts DELETE requests to any target, so 0 also rules out one sent with a mangled id.
    int deletes() {
        int count = 0;
        for (const RecordedRequest& request : requests()) count += request.method == "DELETE" ? 1 : 0;
        return count;
    }
};

// One case of the table: what the service answers, then what the projection must show and report.
struct Removal {
    const char* name;
    QByteArray deleteAnswer;
    QByteArray chatsAfter;  // the chat list's answer from the DELETE on
    QStringList shownAfter;
    QList<PeerNotice> notices;
    // How often the projection asks for the session to be checked: once after a 401, which gives
    // no notice, and not at all in the other cases.
    int sessionChecks;
};

// googletest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const Removal& removal, std::ostream* out) {
    *out << removal.name;
}

const QByteArray kOnlyC = jsonAnswer(200, itemsBody({chatC()}));
const QByteArray kBoth = jsonAnswer(200, itemsBody({chatB(), chatC()}));
// Also serves as a marker: the test compares chatsAnswer and chatsAfter with it to recognise the
// case where the list fetch fails.
const QByteArray kChats503 = jsonAnswer(503, errorBody("X"));

class ChatRemovalAnswerTest : public ChatRemovalTest, public ::testing::WithParamInterface<Removal> {};

TEST_P(ChatRemovalAnswerTest, MarksTheRowWhileItRunsThenShowsTheOutcome) {
    const Removal& c = GetParam();
    std::unique_ptr<PeerProjection> projection = loaded();
    respond = [&](const RecordedRequest& request) -> std::optional<QByteArray> {
        if (request.method == "DELETE" && request.target == kDeleteB) {
            // The list changes at the moment the DELETE is answered, so a fetch made before that
            // still gets both chats.
            chatsAnswer = c.chatsAfter;
            return c.deleteAnswer;
        }
        if (request.target == "/v1/chats" && chatsAnswer == kChats503) {
            chatsAnswer = kOnlyC;  // only the fetch right after the removal fails
            return kChats503;
        }
        return std::nullopt;
    };
    // Drops what loading recorded, so that first() below is the view published by deleteChat().
    chatViews.clear();
    busyChanges.clear();
    projection->deleteChat(kChatB);
    // No event loop has run since the call, so the marked row must be published before
    // deleteChat() returns.
    ASSERT_FALSE(chatViews.isEmpty());
    ASSERT_EQ(chatViews.first().rows.size(), 2);
    for (const ChatRow& row : chatViews.first().rows) EXPECT_EQ(row.removing, row.conversationId == kChatB);
    ASSERT_TRUE(settled(*projection));

    EXPECT_EQ(deletes(), 1);
    EXPECT_EQ(chatIds(chatViews.last()), c.shownAfter);
    // The mark goes after a failure too, leaving the chat as an ordinary row.
    for (const ChatRow& row : chatViews.last().rows) EXPECT_FALSE(row.removing);
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(sessionChecks, c.sessionChecks);
    // Busy goes on once and off once, even when the list has to be fetched again.
    EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
    EXPECT_TRUE(PeerProjectionProbe(*projection).removingChats().isEmpty());
    if (c.chatsAfter == kChats503) {
        // At least three: the fetch while loading, the one answered 503 after the removal, and the
        // repeat.
        EXPECT_GE(requestsTo("/v1/chats"), 3) << "the list is fetched again";
    }
}


// The case names become part of the test names, where googletest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, ChatRemovalAnswerTest,
    ::testing::Values(
        Removal{"RemovedWithTheFreshList", jsonAnswer(200, removalBody(kChatB)), kOnlyC, {kChatC}, {}, 0},
        // The DELETE went through: the row goes at once and the list is fetched again later.
        Removal{"RemovedButTheListFailed", jsonAnswer(200, removalBody(kChatB)), kChats503, {kChatC}, {}, 0},
        Removal{"RateLimited", jsonAnswer(429, errorBody("X")), kBoth, {kChatC, kChatB},
                {{true, T::ChatDeleteFailed, T::None}}, 0},
        Removal{"Unavailable", jsonAnswer(503, errorBody("X")), kBoth, {kChatC, kChatB},
                {{true, T::ChatDeleteFailed, T::None}}, 0},
        Removal{"Unauthorized", jsonAnswer(401, errorBody("X")), kBoth, {kChatC, kChatB}, {}, 1}),
    [](const ::testing::TestParamInfo<Removal>& info) { return std::string(info.param.name); });

TEST_F(ChatRemovalTest, AnIdNotOfTheListsFormIsRefusedUnsent) {
    std::unique_ptr<PeerProjection> projection = loaded();
    const PeerProjectionProbe probe(*projection);
    // Upper case, braces and a trailing space each keep the id recognisable, and a UUID parser may
    // well accept such forms. The comparison has to be with the exact text.
    const QStringList ids{kChatB.toUpper(), QLatin1Char('{') + kChatB + QLatin1Char('}'), QStringLiteral("../x"),
                          kChatB + QLatin1Char(' '), QString()};
    for (const QString& id : ids) {
        notices.clear();
        busyChanges.clear();
        chatViews.clear();
        projection->deleteChat(id);
        EXPECT_EQ(notices, (QList<PeerNotice>{{true, T::ChatDeleteFailed, T::None}})) << id.toStdString();
        EXPECT_TRUE(busyChanges.isEmpty()) << id.toStdString();
        EXPECT_TRUE(chatViews.isEmpty()) << id.toStdString();
        EXPECT_TRUE(probe.removingChats().isEmpty());
    }
    // Requests travel through the event loop; without this run, one sent by mistake might not have
    // been recorded yet.
    kit::testing::runFor(50);
    EXPECT_EQ(deletes(), 0);
}

TEST_F(ChatRemovalTest, ARemovalWhileALookupRunsIsRefusedAndTheLookupGoesOn) {
    std::unique_ptr<PeerProjection> projection = loaded();
    bool answerLookup = false;
    respond = [&](const RecordedRequest& request) -> std::optional<QByteArray> {
        if (!request.target.startsWith("/v1/users/by-number/")) return std::nullopt;
        // An empty answer, unlike nullopt, takes the request but leaves it unanswered, so the
        // lookup stays open.
        if (!answerLookup) return QByteArray();
        return jsonAnswer(200, testing::lookupBody(QStringLiteral("4200009")));
    };
    projection->findContact(QStringLiteral("4200009"));
    // Waits until the lookup has reached the service, so that it is really under way when the
    // removal is asked for.
    ASSERT_TRUE(awaitRequests("/v1/users/by-number/4200009", 1));
    projection->deleteChat(kChatB);
    EXPECT_EQ(notices, (QList<PeerNotice>{{true, T::ActionBusy, T::None}}));
    const PeerProjectionProbe probe(*projection);
    EXPECT_TRUE(probe.lookupRunning());
    EXPECT_TRUE(probe.removingChats().isEmpty());
    EXPECT_EQ(deletes(), 0);

    // Refused for lack of connection, the same: nothing marked, nothing sent.
    notices.clear();
    kit::testing::SessionProbe(session()).setNetworkAvailable(false);
    // The lookup is still running, yet the notice is NoConnection and not ActionBusy: a missing
    // connection takes precedence over a running action.
    projection->deleteChat(kChatC);
    EXPECT_EQ(notices, (QList<PeerNotice>{{true, T::NoConnection, T::None}}));
    EXPECT_TRUE(probe.lookupRunning());
}

}  // namespace
}  // namespace vesk::app
