// The chats' notification settings client against a scripted TLS server: what is sent, which
// answers count (body and "ETag" agreeing on the revision), what every refusal comes to, and the
// one-exchange-at-a-time flag, also when a caller drops its task.
#include "kit/account/conversation_notifications.h"
#include "kit/attachment/attachment_test_records.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"
#include "kit/support/scripted_server.h"

#include <gtest/gtest.h>

#include <functional>

namespace vesk::kit::testing {
namespace {

// Reads and changes one chat's setting through the client and checks both sides of each exchange:
// the request the server recorded and the NotificationResult that came back. A test sets `script`
// to the answer it wants, then calls read() or write(), which run the task to its end. Most answer
// tables are run through both calls, since some answers mean different things to a read and to a
// change. The client's inFlight flag is the state shared between calls, and the tests check that
// an exchange frees it and that a refused call leaves it as it was.
constexpr int kNotificationDeadlineMs = 10000;
const QString kNotificationChat = QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
// Also serves as the id of another chat in the answer table, since it is a well-formed lower-case
// UUID that differs from the chat's.
const QString kMutation = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
constexpr char kTime[] = "2026-12-18T10:00:00Z";

// An answer body; `extra` members are appended, `version` and `chat` replace the usual values.
QByteArray settingBody(const QByteArray& revision, const QByteArray& extra = {},
                       const QByteArray& chat = kNotificationChat.toLatin1(), const QByteArray& version = "1") {
    // The revision and version are inserted as raw JSON text, not as numbers, so a case can write
    // 2.0, -1 or a quoted "2" just as it would arrive.
    return "{\"chatId\":\"" + chat + "\",\"muted\":true,\"revision\":" + revision + ",\"version\":" + version +
           extra + "}";
}

// The tag is sent exactly as given, so callers write its quotes themselves and can leave them out
// or add a weak prefix.
QByteArray settingAnswer(const QByteArray& body, const QByteArray& tag, const QByteArray& headerName = "ETag") {
    return httpResponse(200, body, {{headerName, tag}, {"Content-Type", "application/json"}});
}

QByteArray notificationErrorAnswer(int status, const QByteArray& code) {
    return httpResponse(status, code.isEmpty() ? QByteArray() : "{\"error\":{\"code\":\"" + code + "\"}}",
                        {{"Content-Type", "application/json"}});
}

class ConversationNotificationsTest : public ::testing::Test {
public:
    // The callback looks up `script` anew for each request, so replacing the member is enough to
    // change the next answer.
    ConversationNotificationsTest()
        : https_([this](const RecordedRequest& request) { return script(request); }),
          notifications(&https_.endpoints(), https_.client(), authorization) {}

    // Takes the task by value, so it is destroyed when this returns and no exchange outlives the
    // call. A task without a result gives an empty NotificationResult and a failed expectation.
    NotificationResult run(Task<NotificationResult> task) {
        EXPECT_TRUE(runTask(task, kNotificationDeadlineMs, "settings call"));
        return task.result() ? *task.result() : NotificationResult{};
    }
    NotificationResult read() { return run(readNotificationSettings(notifications, kNotificationChat)); }
    // The default revision 4 is the one the change starts from, so the matching answer carries
    // revision 5.
    NotificationResult write(bool muted = true, std::int64_t revision = 4) {
        return run(writeNotificationSettings(notifications, kNotificationChat, muted, revision, kMutation));
    }
    const QList<RecordedRequest>& requests() { return https_.server().requests(); }

    ScriptedHttps https_;
    // A test that sets no script gets a 500, so a request it did not expect cannot pass for a
    // success.
    std::function<QByteArray(const RecordedRequest&)> script = [](const RecordedRequest&) {
        return httpResponse(500, {});
    };
    CountingAuthorization authorization;
    // Declared last, so it is built after the server and the authorization it refers to and
    // destroyed before them.
    ConversationNotifications notifications;
};

TEST_F(ConversationNotificationsTest, ReadAndChangeSendExactlyWhatTheServiceExpects) {
    script = [](const RecordedRequest&) { return settingAnswer(settingBody("0"), "\"notification-0\""); };
    const NotificationResult never = read();
    ASSERT_TRUE(never.setting);
    EXPECT_EQ(never.setting->chatId, kNotificationChat);
    EXPECT_EQ(never.setting->revision, 0);
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests()[0].method, "GET");
    EXPECT_EQ(requests()[0].target, "/v1/chats/" + kNotificationChat.toLatin1() + "/notification-settings");
    EXPECT_EQ(requests()[0].header("Authorization"), "Bearer " + authorization.token.toLatin1());
    // A read has nothing to guard or repeat, so neither of the two headers of a change may appear.
    EXPECT_FALSE(requests()[0].hasHeader("If-Match"));
    EXPECT_FALSE(requests()[0].hasHeader("Idempotency-Key"));
    EXPECT_TRUE(requests()[0].body.isEmpty());

    // Revision 5 needs an update time to be accepted, unlike the revision 0 above, which came
    // without one.
    script = [](const RecordedRequest&) {
        return settingAnswer(settingBody("5", QByteArray(",\"updatedAt\":\"") + kTime + "\""), "\"notification-5\"");
    };
    const NotificationResult changed = write(true, 4);
    ASSERT_TRUE(changed.setting);
    EXPECT_TRUE(changed.setting->muted);
    EXPECT_EQ(changed.setting->revision, 5);
    ASSERT_EQ(requests().size(), 2);
    const RecordedRequest& put = requests()[1];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/v1/chats/" + kNotificationChat.toLatin1() + "/notification-settings");
    // The body holds just the new value and the format version; the revision and the mutation id
    // travel in headers.
    EXPECT_EQ(put.body, R"({"muted":true,"version":1})");
    EXPECT_TRUE(put.header("Content-Type").startsWith("application/json"));
    EXPECT_EQ(put.header("If-Match"), "\"notification-4\"");
    // "notification-" has 13 characters, the digit makes 14 and the two quotes 16, so nothing else
    // can have slipped into the header value.
    EXPECT_EQ(put.header("If-Match").size(), 16);
    EXPECT_EQ(put.header("Idempotency-Key"), kMutation.toLatin1());
    // The two headers go out in the order the service documents: the mutation id first.
    EXPECT_LT(put.raw.indexOf("Idempotency-Key"), put.raw.indexOf("If-Match"));

    // The script still answers with revision 5 and muted true, so the result is ignored and just
    // the request is checked. Revision 0 is sent as a tag like any other, not left out as if there
    // were no setting yet.
    write(false, 0);
    EXPECT_EQ(requests().back().body, R"({"muted":false,"version":1})");
    EXPECT_EQ(requests().back().header("If-Match"), "\"notification-0\"");
    EXPECT_FALSE(notifications.inFlight);
}

TEST_F(ConversationNotificationsTest, AnAnswerCountsOnlyWhenBodyAndTagAgree) {
    // Starts with a comma because settingBody appends it behind the last member.
    const QByteArray time = QByteArray(",\"updatedAt\":\"") + kTime + "\"";
    struct Case {
        const char* name;
        QByteArray response;
        bool accepted;
    };
    // The tag must be the quoted, strong form of the body's revision. The bad revisions come with
    // the tag a lenient reader would derive, such as "notification-2" for 2.5, so it is the body
    // that fails them. The time may be absent or null at revision 0, but from then on a timestamp
    // is required. The overlong time has 20 + 120 + 1 = 141 characters against the limit of 128.
    const Case cases[] = {
        {"tag quoted", settingAnswer(settingBody("5", time), "\"notification-5\""), true},
        {"header name in lower case", settingAnswer(settingBody("5", time), "\"notification-5\"", "etag"), true},
        {"tag unquoted", settingAnswer(settingBody("5", time), "notification-5"), false},
        {"tag of the old revision", settingAnswer(settingBody("5", time), "\"notification-4\""), false},
        {"tag missing", httpResponse(200, settingBody("5", time)), false},
        {"tag weak", settingAnswer(settingBody("5", time), "W/\"notification-5\""), false},
        {"revision 2.0", settingAnswer(settingBody("2.0", time), "\"notification-2\""), false},
        {"revision 2.5", settingAnswer(settingBody("2.5", time), "\"notification-2\""), false},
        {"revision -1", settingAnswer(settingBody("-1", time), "\"notification--1\""), false},
        {"revision a string", settingAnswer(settingBody("\"2\"", time), "\"notification-2\""), false},
        {"revision 0 without a time", settingAnswer(settingBody("0"), "\"notification-0\""), true},
        {"revision 0 with a null time", settingAnswer(settingBody("0", ",\"updatedAt\":null"), "\"notification-0\""),
         true},
        {"revision 3 without a time", settingAnswer(settingBody("3"), "\"notification-3\""), false},
        {"time a number", settingAnswer(settingBody("0", ",\"updatedAt\":5"), "\"notification-0\""), false},
        {"time empty", settingAnswer(settingBody("0", ",\"updatedAt\":\"\""), "\"notification-0\""), false},
        {"time not a timestamp", settingAnswer(settingBody("3", ",\"updatedAt\":\"today\""), "\"notification-3\""),
         false},
        {"time over 128 bytes",
         settingAnswer(settingBody("3", ",\"updatedAt\":\"2026-12-18T10:00:00." + QByteArray(120, '1') + "Z\""),
                       "\"notification-3\""),
         false},
        {"version 2", settingAnswer(settingBody("5", time, kNotificationChat.toLatin1(), "2"), "\"notification-5\""),
         false},
        {"chat id in upper case",
         settingAnswer(settingBody("5", time, kNotificationChat.toUpper().toLatin1()), "\"notification-5\""), false},
        {"another chat", settingAnswer(settingBody("5", time, kMutation.toLatin1()), "\"notification-5\""), false},
        {"muted missing",
         settingAnswer("{\"chatId\":\"" + kNotificationChat.toLatin1() + "\",\"revision\":0,\"version\":1}",
                       "\"notification-0\""),
         false},
        {"not JSON", settingAnswer("{\"chatId\":", "\"notification-0\""), false},
        {"an array", settingAnswer("[]", "\"notification-0\""), false},
    };
    for (const Case& c : cases) {
        script = [&c](const RecordedRequest&) { return c.response; };
        // Both calls apply the same rules. The accepted rows with revision 0 also hold for a
        // change sent from revision 4, so the answer's revision is checked against its tag and not
        // against the one sent.
        for (const bool change : {false, true}) {
            const NotificationResult result = change ? write() : read();
            EXPECT_EQ(result.setting.has_value(), c.accepted) << c.name << (change ? " (change)" : " (read)");
            if (!c.accepted) {
                // An unusable 200 is Failed, not NoAnswer: the service did answer, but not in a
                // form that counts.
                EXPECT_EQ(result.failure, NotificationFailure::Failed) << c.name;
            }
        }
    }
    EXPECT_EQ(authorization.unauthorizedReports, 0);
}

TEST_F(ConversationNotificationsTest, RefusalsMapToFailures) {
    struct Case {
        const char* name;
        QByteArray response;  // empty: the server stays silent until the exchange gives up
        NotificationFailure onRead;
        NotificationFailure onChange;
    };
    using F = NotificationFailure;
    // A conflict has a meaning for a change alone, so the same 409 comes to Failed on a read. A
    // 403 is told apart by its code and is Failed without one. A 201 is refused even with a valid
    // body and tag, since 200 alone is success. The padded body holds 8200 filler bytes, over the
    // limit of 8192, and counts as NoAnswer.
    const Case cases[] = {
        {"400", notificationErrorAnswer(400, {}), F::Invalid, F::Invalid},
        {"428", notificationErrorAnswer(428, {}), F::Invalid, F::Invalid},
        {"403 chat access denied", notificationErrorAnswer(403, "CHAT_ACCESS_DENIED"), F::AccessDenied,
         F::AccessDenied},
        {"403 device not bound", notificationErrorAnswer(403, "DEVICE_NOT_BOUND"), F::SessionUnavailable,
         F::SessionUnavailable},
        {"403 without a body", notificationErrorAnswer(403, {}), F::Failed, F::Failed},
        {"409 revision conflict", notificationErrorAnswer(409, "NOTIFICATION_SETTING_REVISION_CONFLICT"), F::Failed,
         F::Conflict},
        {"409 mutation id conflict", notificationErrorAnswer(409, "MUTATION_ID_CONFLICT"), F::Failed, F::Conflict},
        {"409 another code", notificationErrorAnswer(409, "SOMETHING_ELSE"), F::Failed, F::Failed},
        {"429", notificationErrorAnswer(429, {}), F::RateLimited, F::RateLimited},
        {"408", notificationErrorAnswer(408, {}), F::NoAnswer, F::NoAnswer},
        {"425", notificationErrorAnswer(425, {}), F::NoAnswer, F::NoAnswer},
        {"503", notificationErrorAnswer(503, {}), F::NoAnswer, F::NoAnswer},
        {"404", notificationErrorAnswer(404, {}), F::Failed, F::Failed},
        {"201 with a valid body", httpResponse(201, settingBody("0"), {{"ETag", "\"notification-0\""}}), F::Failed,
         F::Failed},
        {"body over 8192 bytes",
         settingAnswer(settingBody("0", ",\"pad\":\"" + QByteArray(8200, 'x') + "\""), "\"notification-0\""),
         F::NoAnswer, F::NoAnswer},
    };
    for (const Case& c : cases) {
        script = [&c](const RecordedRequest&) { return c.response; };
        // The local variable hides the member function of the same name already in its own
        // initializer, so the call needs `this->`.
        const NotificationResult read = this->read();
        EXPECT_FALSE(read.setting) << c.name;
        EXPECT_EQ(read.failure, c.onRead) << c.name << " (read)";
        const NotificationResult change = write();
        EXPECT_FALSE(change.setting) << c.name;
        EXPECT_EQ(change.failure, c.onChange) << c.name << " (change)";
    }
    // None of the refusals above, the two 403 codes included, may be reported to the authorization
    // as a rejected token; that is left to the 401 below.
    EXPECT_EQ(authorization.unauthorizedReports, 0);

    script = [](const RecordedRequest&) { return notificationErrorAnswer(401, {}); };
    EXPECT_EQ(read().failure, NotificationFailure::Unauthorized);
    EXPECT_EQ(authorization.unauthorizedReports, 1);
    EXPECT_FALSE(notifications.inFlight);
}

TEST_F(ConversationNotificationsTest, LocalRefusalsSendNothingAndLeaveTheFlagAlone) {
    const QString upper = kNotificationChat.toUpper();
    struct Case {
        const char* name;
        // Holds a function and not a ready task, because each row is called twice, once with the
        // flag free and once with it set, and each call needs a task of its own.
        std::function<Task<NotificationResult>(ConversationNotifications&)> call;
        NotificationFailure failure;
    };
    const Case cases[] = {
        {"chat id ABC", [](auto& n) { return readNotificationSettings(n, QStringLiteral("ABC")); },
         NotificationFailure::Invalid},
        {"chat id in upper case", [&upper](auto& n) { return readNotificationSettings(n, upper); },
         NotificationFailure::Invalid},
        {"change of chat ABC",
         [](auto& n) { return writeNotificationSettings(n, QStringLiteral("ABC"), true, 0, kMutation); },
         NotificationFailure::Invalid},
        {"empty mutation id",
         [](auto& n) { return writeNotificationSettings(n, kNotificationChat, true, 0, QString()); },
         NotificationFailure::Invalid},
        {"negative revision",
         [](auto& n) { return writeNotificationSettings(n, kNotificationChat, true, -1, kMutation); },
         NotificationFailure::Invalid},
    };
    // With the flag set, a malformed call must still be Invalid and not Busy, which shows that the
    // arguments are checked before the flag.
    for (const bool busyBefore : {false, true}) {
        notifications.inFlight = busyBefore;
        for (const Case& c : cases) {
            EXPECT_EQ(run(c.call(notifications)).failure, c.failure) << c.name;
            // A refused call did not take the flag, so it must not clear it either; otherwise it
            // would let a second exchange start beside the running one.
            EXPECT_EQ(notifications.inFlight, busyBefore) << c.name;
        }
    }
    // The last round leaves the flag set by hand, and the calls below would come back as Busy.
    notifications.inFlight = false;

    // Without a usable bearer token nothing goes out either.
    authorization.state = BearerState::SignedOut;
    EXPECT_EQ(read().failure, NotificationFailure::Unauthorized);
    authorization.state = BearerState::Closing;
    EXPECT_EQ(write().failure, NotificationFailure::SessionUnavailable);
    authorization.state = BearerState::Available;
    // A token with a space is treated like a missing one and does not reach a request header.
    authorization.token = QStringLiteral("has space");
    EXPECT_EQ(read().failure, NotificationFailure::Unauthorized);
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_FALSE(notifications.inFlight);
    // Refusing a token locally is not reported as a rejection; that report is kept for a 401 from
    // the service.
    EXPECT_EQ(authorization.unauthorizedReports, 0);
}

TEST_F(ConversationNotificationsTest, ASecondExchangeIsBusyUntilTheFirstEndsOrIsDropped) {
    // The script reads this through a reference, so flipping it later changes the answers without
    // replacing the script.
    bool stall = true;
    script = [&stall](const RecordedRequest&) {
        return stall ? QByteArray() : settingAnswer(settingBody("0"), "\"notification-0\"");
    };
    {
        Task<NotificationResult> first = readNotificationSettings(notifications, kNotificationChat);
        first.start();
        // Lets the first exchange get as far as the server, so it is truly waiting for an answer
        // when the others are tried.
        ASSERT_TRUE(runUntil([this] { return requests().size() == 1; }, kNotificationDeadlineMs, "first request"));
        EXPECT_TRUE(notifications.inFlight);

        // Refused at once, without traffic and without touching the running exchange's flag.
        EXPECT_EQ(write().failure, NotificationFailure::Busy);
        EXPECT_EQ(read().failure, NotificationFailure::Busy);
        // Gives the event loop time to deliver a request that a refused call might have sent;
        // checking the count at once could miss it.
        runFor(50);
        EXPECT_EQ(requests().size(), 1);
        EXPECT_TRUE(notifications.inFlight);
        EXPECT_FALSE(first.finished());
    }  // dropped while it waits for the network
    // The flag is freed by destroying the waiting task, so a caller that gives up does not block
    // the settings for good.
    EXPECT_FALSE(notifications.inFlight);

    stall = false;
    EXPECT_TRUE(read().setting);
    // One request from the dropped exchange and one from this read; the two Busy calls added none.
    EXPECT_EQ(requests().size(), 2);

    // A finished exchange frees the flag as well: the next one is not Busy.
    EXPECT_TRUE(read().setting);
    EXPECT_FALSE(notifications.inFlight);
}

}  // namespace
}  // namespace vesk::kit::testing
