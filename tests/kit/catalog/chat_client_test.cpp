// The chat client against a scripted TLS server: the exact requests of the three calls, the
// list answer's rules (taken whole or not at all), the removal and read answers, the status
// table, and the busy rule with its exemption for the read report.
#include "kit/catalog/catalog_fixture.h"
#include "kit/catalog/chat_client.h"
#include "kit/catalog/peer_decision.h"
#include "kit/limits.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using testing::CatalogFixture;
using testing::errorBody;
using testing::list;
using testing::replaced;

// All four ids are in lower case and contain hex letters, so a case can write one in upper case.
// The tests fix a different rule for each direction: an upper-case id in an answer is accepted,
// and the list folds it to lower case, while an upper-case chat id passed in as an argument is
// refused.
constexpr char kClientChat[] = "0c0c0c0c-0000-4000-8000-00000000000c";
constexpr char kOtherChat[] = "0c0c0c0c-0000-4000-8000-0000000000cd";
constexpr char kClientDevice[] = "0d0d0d0d-0000-4000-8000-00000000000d";
constexpr char kClientMessage[] = "0f0f0f0f-0000-4000-8000-00000000000f";

// One list item of chat `chatId` with peer `number`; cases change it by replacing member texts.
QByteArray chatItem(const QByteArray& chatId = kClientChat, const QByteArray& number = "4200002") {
    // The cases below search for these exact member texts, so a change of order, spacing or value
    // here must be carried into them. The closing brace after "online":true ends the peer object,
    // which is why the avatar cases replace the text together with that brace.
    return "{\"chatId\":\"" + chatId + "\",\"peer\":{\"number\":\"" + number +
           "\",\"displayName\":\"Bob\",\"online\":true},\"unreadCount\":2,"
           "\"lastMessageAt\":\"2026-01-02T03:04:05.000000Z\","
           "\"readUpTo\":{\"messageId\":\"" + kClientMessage + "\",\"at\":\"2026-01-02T03:04:05.000000Z\"},"
           "\"messageSendDecision\":{\"code\":\"allowed\",\"relationRevision\":2,\"decisionVersion\":3}}";
}

// The subclass adds nothing but the suite name. The client state `chats`, the scripted answers,
// the recorded requests and the session come from CatalogFixture, and googletest builds a new
// fixture for each test, so request counts do not carry over.
class ChatClientTest : public CatalogFixture {};

TEST_F(ChatClientTest, AListIsReadWholeWithEveryField) {
    // The fragment starts with a comma and ends with the brace that it replaces, so it extends the
    // peer object from inside. Its id is in upper case to show the folding.
    const QByteArray avatar = ",\"avatarId\":\"0A0A0A0A-0000-4000-8000-00000000000A\",\"avatarRevision\":4,"
                              "\"avatarUpdatedAt\":\"2026-01-01T00:00:00Z\"}";
    // The inner replacement adds the avatar and the outer one writes the chat id in upper case.
    // The second chat has its own id and its own peer number, because a repeat of either would
    // refuse the list.
    answer(200, list({replaced(replaced(chatItem(), "\"online\":true}", "\"online\":true" + avatar), kClientChat,
                               "0C0C0C0C-0000-4000-8000-00000000000C"),
                      replaced(chatItem(kOtherChat, "4200003"), "\"code\":\"allowed\"", "\"code\":\"blocked\"")}));
    const ChatListResult result = run(fetchChats(chats));
    ASSERT_TRUE(result.chats);
    ASSERT_EQ(result.chats->size(), 2);
    const ChatListItem& first = result.chats->at(0);
    EXPECT_EQ(first.chatId, QLatin1String(kClientChat));
    EXPECT_EQ(first.peerNumber, QLatin1String("4200002"));
    EXPECT_EQ(first.peerDisplayName, QLatin1String("Bob"));
    EXPECT_TRUE(first.peerOnline);
    // The avatar id comes back in lower case, while the time keeps the text it was sent with, here
    // without a fraction of a second.
    EXPECT_EQ(first.peerAvatar,
              (AvatarReference{QStringLiteral("0a0a0a0a-0000-4000-8000-00000000000a"), 4, QStringLiteral("2026-01-01T00:00:00Z")}));
    EXPECT_EQ(first.unreadCount, 2);
    EXPECT_EQ(first.lastMessageAt, QLatin1String("2026-01-02T03:04:05.000000Z"));
    EXPECT_EQ(first.readUpTo, (ChatReadPoint{QLatin1String(kClientMessage),
                                             QStringLiteral("2026-01-02T03:04:05.000000Z")}));
    EXPECT_EQ(first.sendDecision, (ChatSendDecision{SendDecisionCode::Allowed, 2, 3}));
    EXPECT_EQ(result.chats->at(1).sendDecision, (ChatSendDecision{SendDecisionCode::Blocked, 2, 3}));
    // A peer without any avatar member is valid and gives an empty reference, unlike a peer with
    // only some of the members.
    EXPECT_FALSE(result.chats->at(1).peerAvatar);

    ASSERT_EQ(requests().size(), 1);
    const testing::RecordedRequest& request = requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/chats");
    EXPECT_EQ(request.header("Authorization"), "Bearer session-token-a");
    // The list belongs to the session alone. Of the three calls, the read report is the one that
    // must name a device.
    EXPECT_FALSE(request.hasHeader("X-Vesk-Device-Id"));
    EXPECT_TRUE(logLines().isEmpty());
}

struct ChatListCase {
    const char* name;
    QByteArray body;
    bool taken;  // false: the whole list is refused with Invalid
};

// The bad item stands alone in most cases, but the two duplicate cases and the last one pair it
// with a good item, and that good item is not returned either. Duplicates are judged after
// folding, so 0c0c… and 0C0C… are the same chat, and one peer number may not appear in two chats.
TEST_F(ChatClientTest, OneBadItemRefusesTheWholeList) {
    // Where a case replaces "readUpTo":{ with "readUpTo":null,"x":{ the old object stays behind
    // under the name x. The JSON remains well formed, and an unknown member has to be ignored for
    // the case to be taken.
    const QByteArray item = chatItem();
    // Two optional members follow different rules. A readUpTo that is null, 7 or missing means no
    // read point, but once it is an object it needs a valid id and a time. A lastMessageAt may be
    // null, while 0 or "yesterday" refuses the list. Counts are judged by how they are written:
    // 1e3 is a whole number in value and is still refused, as are 1.5, -1 and "3", while 0 is
    // taken.
    const ChatListCase cases[] = {
        {"empty items", "{\"items\":[]}", true},
        {"no items", "{}", false},
        {"items an object", "{\"items\":{}}", false},
        {"not JSON", "{\"items\":[", false},
        {"chat ids differing only in case",
         list({item, chatItem("0C0C0C0C-0000-4000-8000-00000000000C", "4200003")}), false},
        {"two chats with one peer", list({item, chatItem(kOtherChat, "4200002")}), false},
        {"readUpTo null", list({replaced(item, "\"readUpTo\":{", "\"readUpTo\":null,\"x\":{")}), true},
        {"readUpTo a number", list({replaced(item, "\"readUpTo\":{", "\"readUpTo\":7,\"x\":{")}), true},
        {"readUpTo missing", list({replaced(item, "\"readUpTo\":{", "\"x\":{")}), true},
        {"readUpTo without at", list({replaced(item, ",\"at\":\"2026-01-02T03:04:05.000000Z\"}", "}")}), false},
        {"readUpTo upper-case id", list({replaced(item, kClientMessage, "0F0F0F0F-0000-4000-8000-00000000000F")}),
         true},
        {"readUpTo id not a UUID", list({replaced(item, kClientMessage, "message-1")}), false},
        {"lastMessageAt null", list({replaced(item, "\"lastMessageAt\":\"2026-01-02T03:04:05.000000Z\"",
                                              "\"lastMessageAt\":null")}), true},
        {"lastMessageAt 0", list({replaced(item, "\"lastMessageAt\":\"2026-01-02T03:04:05.000000Z\"",
                                           "\"lastMessageAt\":0")}), false},
        {"lastMessageAt not a time", list({replaced(item, "\"lastMessageAt\":\"2026-01-02T03:04:05.000000Z\"",
                                                    "\"lastMessageAt\":\"yesterday\"")}), false},
        {"decisionVersion 0", list({replaced(item, "\"decisionVersion\":3", "\"decisionVersion\":0")}), false},
        {"no decision", list({replaced(item, ",\"messageSendDecision\":{\"code\":\"allowed\",\"relationRevision\":2,"
                                              "\"decisionVersion\":3}", "")}), false},
        {"unreadCount 0", list({replaced(item, "\"unreadCount\":2", "\"unreadCount\":0")}), true},
        {"unreadCount -1", list({replaced(item, "\"unreadCount\":2", "\"unreadCount\":-1")}), false},
        {"unreadCount 1.5", list({replaced(item, "\"unreadCount\":2", "\"unreadCount\":1.5")}), false},
        {"unreadCount 1e3", list({replaced(item, "\"unreadCount\":2", "\"unreadCount\":1e3")}), false},
        {"unreadCount \"3\"", list({replaced(item, "\"unreadCount\":2", "\"unreadCount\":\"3\"")}), false},
        {"peer number with a leading zero", list({chatItem(kClientChat, "04200002")}), false},
        {"peer online \"true\"", list({replaced(item, "\"online\":true", "\"online\":\"true\"")}), false},
        {"display name of 256 bytes",
         list({replaced(item, "\"displayName\":\"Bob\"", "\"displayName\":\"" + QByteArray(256, 'b') + "\"")}), false},
        {"half an avatar", list({replaced(item, "\"online\":true}", "\"online\":true,\"avatarRevision\":1}")}), false},
        {"chat id not a UUID", list({chatItem("chat-1")}), false},
        {"an item that is not an object", list({item, "5"}), false},
    };
    for (const ChatListCase& c : cases) {
        // The trace adds the case name to a failure message, since the expectations below are
        // shared by all rows.
        SCOPED_TRACE(c.name);
        answer(200, c.body);
        const ChatListResult result = run(fetchChats(chats));
        EXPECT_EQ(result.chats.has_value(), c.taken);
        // The failure has a meaning only when there is no list, so it is not compared for the rows
        // that are taken.
        if (!c.taken) {
            EXPECT_EQ(result.failure, ChatFailure::Invalid);
        }
        // One client serves all rows. If a refused answer left it busy, the next row would end as
        // Busy without its body being read.
        EXPECT_FALSE(chats.busy);
    }
}

// A decision code this client does not know is not treated as damage, in contrast to a missing
// decision or a version of 0. The chat stays in the list, and its decision is empty so that
// nothing is assumed about sending.
TEST_F(ChatClientTest, AnUnknownDecisionKeepsTheChatWithoutADecisionAndLogsOnce) {
    answer(200, list({replaced(chatItem(), "\"code\":\"allowed\"", "\"code\":\"muted_by_admin\""),
                      chatItem(kOtherChat, "4200003")}));
    const ChatListResult result = run(fetchChats(chats));
    ASSERT_TRUE(result.chats);
    ASSERT_EQ(result.chats->size(), 2);
    EXPECT_FALSE(result.chats->at(0).sendDecision);
    EXPECT_TRUE(result.chats->at(1).sendDecision);
    // The whole log is compared, so the known decision of the second chat must add no line of its
    // own.
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("record from a newer server: send decision")});
}

TEST_F(ChatClientTest, AListOverItsBoundIsUnavailable) {
    // The padding alone is as long as the bound, so the body exceeds it whatever the length of the
    // list. Spaces after a JSON value are legal, which leaves the size as the sole reason to
    // refuse, and the result is Unavailable and not Invalid.
    answer(200, list({chatItem()}) + QByteArray(kListResponseBound, ' '));
    const ChatListResult result = run(fetchChats(chats));
    EXPECT_FALSE(result.chats);
    EXPECT_EQ(result.failure, ChatFailure::Unavailable);
}

struct ChatStatusCase {
    int status;
    ChatFailure failure;
};

TEST_F(ChatClientTest, StatusesOfTheListAndTheRemoval) {
    // The rows mark the edges of the table. Success codes other than 200 are Invalid, 408 and 425
    // count as Unavailable together with the 5xx codes, and that range stops at 599, since 600 is
    // Invalid again.
    const ChatStatusCase cases[] = {
        {201, ChatFailure::Invalid},     {204, ChatFailure::Invalid},     {400, ChatFailure::Invalid},
        {404, ChatFailure::Invalid},     {408, ChatFailure::Unavailable}, {425, ChatFailure::Unavailable},
        {429, ChatFailure::RateLimited}, {500, ChatFailure::Unavailable}, {503, ChatFailure::Unavailable},
        {599, ChatFailure::Unavailable}, {600, ChatFailure::Invalid},     {302, ChatFailure::Invalid},
    };
    for (const ChatStatusCase& c : cases) {
        SCOPED_TRACE(c.status);
        // Apart from 204, which has no body in HTTP, each status comes with a body that would be
        // good under 200. The status alone must therefore decide the result.
        answer(c.status, c.status == 204 ? QByteArray() : list({chatItem()}));
        EXPECT_EQ(run(fetchChats(chats)).failure, c.failure);
        answer(c.status, c.status == 204 ? QByteArray() : "{\"chatId\":\"" + QByteArray(kClientChat) + "\"}");
        EXPECT_EQ(run(removeChat(chats, QLatin1String(kClientChat))).failure, c.failure);
    }
    // None of these statuses may end the session; that is left to 401.
    EXPECT_TRUE(signedIn());
}

TEST_F(ChatClientTest, A401IsReportedAndUnauthorizedOnEveryCall) {
    // This single scripted answer serves all three calls of the test.
    answer(401, errorBody("UNAUTHORIZED"));
    EXPECT_EQ(run(fetchChats(chats)).failure, ChatFailure::Unauthorized);
    EXPECT_FALSE(signedIn());

    // The 401 has ended the session. Without a new sign-in the next call would be refused locally
    // with the same failure, and the server's answer would go untested.
    signIn();
    EXPECT_EQ(run(removeChat(chats, QLatin1String(kClientChat))).failure, ChatFailure::Unauthorized);
    EXPECT_FALSE(signedIn());

    signIn();
    const ChatReadResult read =
        run(markChatRead(chats, QLatin1String(kClientChat), QLatin1String(kClientDevice),
                         QLatin1String(kClientMessage)));
    // This checks that the optional is empty. A contained false would mean something else: the
    // server refused the report itself.
    EXPECT_FALSE(read.accepted);
    EXPECT_EQ(read.failure, ChatFailure::Unauthorized);
    EXPECT_FALSE(signedIn());

    // Signed out: nothing is sent.
    const qsizetype sent = requests().size();
    // The failure is the same one a 401 gives, so only the unchanged request count shows that the
    // refusal was made locally.
    EXPECT_EQ(run(fetchChats(chats)).failure, ChatFailure::Unauthorized);
    EXPECT_EQ(requests().size(), sent);
}

TEST_F(ChatClientTest, ASecondFetchWhileTheFirstWaitsIsBusyAndUnsent) {
    stall();
    // The task is kept in a variable because the fetch lives as long as it does; the test ends the
    // fetch later by replacing it.
    Task<ChatListResult> first = fetchChats(chats);
    first.start();
    // Waiting until the server has recorded the request makes sure that the first fetch is in
    // flight before the others are tried.
    ASSERT_TRUE(testing::runUntil([this] { return requests().size() == 1; }, testing::kCatalogDeadlineMs, "first fetch"));

    // The fetch and the removal share one busy flag, so a waiting fetch holds off both. The
    // refusal comes before anything is sent, and the count stays at 1.
    EXPECT_EQ(run(fetchChats(chats)).failure, ChatFailure::Busy);
    EXPECT_EQ(run(removeChat(chats, QLatin1String(kClientChat))).failure, ChatFailure::Busy);
    EXPECT_EQ(requests().size(), 1);
    EXPECT_TRUE(chats.busy);

    // The read report is exempt and runs beside the fetch.
    answer(200, "{\"chatId\":\"" + QByteArray(kClientChat) + "\",\"unreadCount\":0}");
    const ChatReadResult read =
        run(markChatRead(chats, QLatin1String(kClientChat), QLatin1String(kClientDevice),
                         QLatin1String(kClientMessage)));
    EXPECT_EQ(read.accepted, std::optional<bool>(true));
    // The finished read report must not clear a flag that belongs to the fetch still waiting.
    EXPECT_TRUE(chats.busy);

    // Destroying the waiting fetch frees the client; the next fetch runs.
    first = Task<ChatListResult>();
    // No answer ever reached the first fetch, so the flag has to be released by the destruction of
    // the task and not only by a normal end. Otherwise an abandoned fetch would leave the client
    // busy for good.
    EXPECT_FALSE(chats.busy);
    answer(200, list({}));
    // This tests that a list is present; an empty list still counts as a success.
    EXPECT_TRUE(run(fetchChats(chats)).chats);
}

TEST_F(ChatClientTest, ARemovalSendsTheChatAndChecksTheAnswerNamesIt) {
    struct RemovalCase {
        const char* name;
        QByteArray body;
        // An empty ChatRemovalPoint is different from none: the removal succeeded, but the answer
        // gave no point.
        std::optional<ChatRemovalPoint> removal;  // none: Invalid
    };
    const QByteArray chat = "\"chatId\":\"" + QByteArray(kClientChat) + "\"";
    // Missing and null points are equal, while a point of the wrong type spoils the answer. The
    // chat id is required and must match the one asked for, in either case of letters.
    const RemovalCase cases[] = {
        {"both points", "{" + chat + ",\"removedUpToAt\":\"2026-01-02T03:04:05.000000Z\",\"removedUpToMessageId\":\"" +
                            kClientMessage + "\"}",
         ChatRemovalPoint{QStringLiteral("2026-01-02T03:04:05.000000Z"), QLatin1String(kClientMessage)}},
        {"an empty chat", "{" + chat + "}", ChatRemovalPoint{}},
        {"null points", "{" + chat + ",\"removedUpToAt\":null,\"removedUpToMessageId\":null}", ChatRemovalPoint{}},
        {"upper-case chat id", "{\"chatId\":\"0C0C0C0C-0000-4000-8000-00000000000C\"}", ChatRemovalPoint{}},
        {"another chat", "{\"chatId\":\"" + QByteArray(kOtherChat) + "\"}", std::nullopt},
        {"no chat id", "{}", std::nullopt},
        {"a point that is a number", "{" + chat + ",\"removedUpToAt\":5}", std::nullopt},
        {"not an object", "[]", std::nullopt},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer(200, c.body);
        const ChatRemovalResult result = run(removeChat(chats, QLatin1String(kClientChat)));
        // This is an assertion that ends the test, because the lines below read through the
        // optional.
        ASSERT_EQ(result.removal.has_value(), c.removal.has_value());
        if (c.removal) {
            EXPECT_EQ(result.removal->removedUpToAt, c.removal->removedUpToAt);
            // QString compares a null string equal to an empty one, so the equality above cannot
            // tell them apart. An absent point must stay null.
            EXPECT_EQ(result.removal->removedUpToAt.isNull(), c.removal->removedUpToAt.isNull());
            EXPECT_EQ(result.removal->removedUpToMessageId, c.removal->removedUpToMessageId);
        } else {
            EXPECT_EQ(result.failure, ChatFailure::Invalid);
        }
    }
    const testing::RecordedRequest& request = requests().back();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.target, QByteArray("/v1/chats/") + kClientChat);
    // The path names the chat, so the request carries no body.
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_FALSE(request.hasHeader("X-Vesk-Device-Id"));
}

TEST_F(ChatClientTest, AnUpperCaseChatIdIsRefusedUnsentAndLeavesTheClientFree) {
    // A good answer is ready before the bad calls, so a failure can only come from the check of
    // the arguments. The last call of the test uses the same answer.
    answer(200, "{\"chatId\":\"" + QByteArray(kClientChat) + "\"}");
    const ChatRemovalResult result = run(removeChat(chats, QStringLiteral("0C0C0C0C-0000-4000-8000-00000000000C")));
    EXPECT_EQ(result.failure, ChatFailure::Invalid);
    // The refusal happens before sending and must not leave the flag set, or the removal at the
    // end would give Busy.
    EXPECT_FALSE(chats.busy);
    const ChatReadResult read = run(markChatRead(chats, QLatin1String(kClientChat), QStringLiteral("device-1"),
                                                 QLatin1String(kClientMessage)));
    EXPECT_EQ(read.failure, ChatFailure::Invalid);
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(run(removeChat(chats, QLatin1String(kClientChat))).removal);
}

TEST_F(ChatClientTest, TheReadReportSendsItsDeviceAndMapsEveryAnswer) {
    struct ReadCase {
        const char* name;
        int status;
        QByteArray body;
        // There are three outcomes: true when the server took the report, false when it refused
        // this report with a known code, and empty when the call failed and `failure` tells why.
        std::optional<bool> accepted;
        ChatFailure failure;  // when accepted is empty
    };
    const QByteArray good = "{\"chatId\":\"" + QByteArray(kClientChat) + "\",\"unreadCount\":0}";
    // A refusal counts as an answer only if status and code fit: 403 or 404 with a known code in
    // its exact spelling. A 404 with no body or with message_not_found in lower case says nothing
    // certain about the message, so it is Unavailable. The code does not count under 409, which is
    // Invalid. In rows with an accepted value the last column is not compared.
    const ReadCase cases[] = {
        {"accepted", 200, good, true, ChatFailure::Invalid},
        {"another chat", 200, "{\"chatId\":\"" + QByteArray(kOtherChat) + "\",\"unreadCount\":0}", std::nullopt,
         ChatFailure::Invalid},
        {"unread 1e3", 200, "{\"chatId\":\"" + QByteArray(kClientChat) + "\",\"unreadCount\":1e3}", std::nullopt,
         ChatFailure::Invalid},
        {"no unread count", 200, "{\"chatId\":\"" + QByteArray(kClientChat) + "\"}", std::nullopt,
         ChatFailure::Invalid},
        {"404 MESSAGE_NOT_FOUND", 404, errorBody("MESSAGE_NOT_FOUND"), false, ChatFailure::Invalid},
        {"404 CHAT_NOT_FOUND", 404, errorBody("CHAT_NOT_FOUND"), false, ChatFailure::Invalid},
        {"403 CHAT_ACCESS_DENIED", 403, errorBody("CHAT_ACCESS_DENIED"), false, ChatFailure::Invalid},
        {"404 empty body", 404, {}, std::nullopt, ChatFailure::Unavailable},
        {"403 another code", 403, errorBody("DEVICE_NOT_BOUND"), std::nullopt, ChatFailure::Unavailable},
        {"404 lower-case code", 404, errorBody("message_not_found"), std::nullopt, ChatFailure::Unavailable},
        {"409", 409, errorBody("MESSAGE_NOT_FOUND"), std::nullopt, ChatFailure::Invalid},
        {"201", 201, good, std::nullopt, ChatFailure::Invalid},
        {"204", 204, {}, std::nullopt, ChatFailure::Invalid},
        {"429", 429, {}, std::nullopt, ChatFailure::RateLimited},
        {"503", 503, {}, std::nullopt, ChatFailure::Unavailable},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body);
        const ChatReadResult result =
            run(markChatRead(chats, QLatin1String(kClientChat), QLatin1String(kClientDevice),
                             QLatin1String(kClientMessage)));
        EXPECT_EQ(result.accepted, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(result.failure, c.failure);
        }
    }
    const testing::RecordedRequest& request = requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, QByteArray("/v1/chats/") + kClientChat + "/read");
    EXPECT_EQ(request.header("X-Vesk-Device-Id"), kClientDevice);
    // The count shows that the header is sent once, which a look at its value need not reveal.
    EXPECT_EQ(request.headerCount("X-Vesk-Device-Id"), 1);
    EXPECT_EQ(request.header("Authorization"), "Bearer session-token-a");
    EXPECT_EQ(request.body, QByteArray("{\"readUpToMessageId\":\"") + kClientMessage + "\"}");
}

TEST(PeerDecisionTest, EveryCodeHasOneDecisionAndBack) {
    // Both mappings are checked against the same pairs, so a decision survives the way there and
    // back. A new code needs a row here and a branch in both functions.
    const std::pair<SendDecisionCode, PeerDecision> table[] = {
        {SendDecisionCode::Allowed, PeerDecision::Allowed},
        {SendDecisionCode::RequestPending, PeerDecision::RequestPending},
        {SendDecisionCode::NotAuthorized, PeerDecision::NotAuthorized},
        {SendDecisionCode::Blocked, PeerDecision::Blocked},
        {SendDecisionCode::AccountDeleted, PeerDecision::AccountDeleted},
    };
    for (const auto& [code, decision] : table) {
        EXPECT_EQ(peerDecisionFromCode(code), decision);
        EXPECT_EQ(codeFromPeerDecision(decision), code);
    }
    // The value 9 matches none of the listed codes. Both directions then give NotAuthorized, so an
    // unexpected number does not turn into permission to send.
    EXPECT_EQ(peerDecisionFromCode(static_cast<SendDecisionCode>(9)), PeerDecision::NotAuthorized);
    EXPECT_EQ(codeFromPeerDecision(static_cast<PeerDecision>(9)), SendDecisionCode::NotAuthorized);
}

}  // namespace
}  // namespace vesk::kit
