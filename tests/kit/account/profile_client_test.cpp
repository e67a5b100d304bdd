// The profile client: which changes leave (and how they are written), which profiles the service
// may send back, and what every answer of a scripted TLS server comes to, with the one-request-
// at-a-time flag and the token that must not change while a request is on its way.
#include "kit/account/profile_client.h"
#include "kit/attachment/attachment_test_records.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"
#include "kit/support/scripted_server.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace vesk::kit::testing {
namespace {

constexpr int kProfileDeadlineMs = 10000;
constexpr char kProfileTarget[] = "/v1/me/profile";
// A fixed day keeps the birth date rows independent of the clock: 1895-05-31 up to 2025-05-31 is
// accepted, one day beyond either end is refused.
const QDate kToday(2025, 5, 31);

// An empty code gives an empty body, so such a row is decided by its status alone.
QByteArray profileErrorAnswer(int status, const QByteArray& code) {
    return httpResponse(status, code.isEmpty() ? QByteArray() : "{\"error\":{\"code\":\"" + code + "\"}}",
                        {{"Content-Type", "application/json"}});
}

QByteArray profileAnswer(const QByteArray& body) {
    return httpResponse(200, body, {{"Content-Type", "application/json"}});
}

const QByteArray kValidProfile = R"({"displayName":"Ada","fullName":"Ada Lovelace","age":36})";

// The body for one field, or "refused".
QByteArray bodyFor(const QString& key, const QJsonValue& value, const QDate& today = kToday) {
    // The word "refused" is not a JSON object, so it cannot be mistaken for a written body, and
    // one comparison covers both outcomes.
    return profileChangeBody(QJsonObject{{key, value}}, today).value_or("refused");
}

TEST(ProfileChangeBody, FieldsAreTrimmedCheckedAndWrittenCompactly) {
    // Each of these letters takes two UTF-8 bytes, so 127 of them make 254 bytes and 128 make 256.
    const QString cyrillic127(127, QChar(0x0416));
    // One code point, but two QChars and four UTF-8 bytes. The bio rows show that the limit counts
    // code points: 2000 emoji pass although QString::size() gives 4000 for them.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        const char* name;
        QString key;
        QString text;
        QByteArray body;  // "refused" when nothing may be sent
    };
    const Case cases[] = {
        {"bare host gets https", "website", "example.org", R"({"website":"https://example.org"})"},
        {"https with a path", "website", "https://example.org/a?b=1", R"({"website":"https://example.org/a?b=1"})"},
        {"http", "website", "http://example.org", "refused"},
        {"ftp", "website", "ftp://example.org", "refused"},
        {"user before @", "website", "https://ada@example.org", "refused"},
        {"bare user before @", "website", "ada@example.org", "refused"},
        {"scheme only", "website", "https://", "refused"},
        {"bio of 2000", "bio", QString(2000, QLatin1Char('b')), "{\"bio\":\"" + QByteArray(2000, 'b') + "\"}"},
        {"bio of 2001", "bio", QString(2001, QLatin1Char('b')), "refused"},
        {"bio of 2000 emoji", "bio", emoji.repeated(2000), "{\"bio\":\"" + emoji.repeated(2000).toUtf8() + "\"}"},
        {"bio of 2001 emoji", "bio", emoji.repeated(2001), "refused"},
        {"line feed inside", "bio", "a\nb", "refused"},
        {"tab inside", "bio", "a\tb", "refused"},
        {"soft hyphen", "fullName", QStringLiteral("Ada") + QChar(0x00AD), "refused"},
        {"zero width space", "fullName", QStringLiteral("A") + QChar(0x200B) + "da", "refused"},
        {"line separator", "bio", QStringLiteral("a") + QChar(0x2028) + "b", "{\"bio\":\"a\u2028b\"}"},
        {"breaks at the ends are trimmed", "bio", "\n\t about \t\n", R"({"bio":"about"})"},
        {"only spaces clear the field", "fullName", "   ", R"({"fullName":null})"},
        {"127 Cyrillic letters", "fullName", cyrillic127, "{\"fullName\":\"" + cyrillic127.toUtf8() + "\"}"},
        {"128 Cyrillic letters", "fullName", cyrillic127 + QChar(0x0416), "refused"},
        {"born today", "birthDate", "2025-05-31", R"({"birthDate":"2025-05-31"})"},
        {"born tomorrow", "birthDate", "2025-06-01", "refused"},
        {"born 130 years ago to the day", "birthDate", "1895-05-31", R"({"birthDate":"1895-05-31"})"},
        {"born a day earlier", "birthDate", "1895-05-30", "refused"},
        {"February 30", "birthDate", "2024-02-30", "refused"},
        {"month without its zero", "birthDate", "2024-2-05", "refused"},
        {"dotted date", "birthDate", "05.02.2024", "refused"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bodyFor(c.key, c.text), c.body) << c.name;
    }
}

TEST(ProfileChangeBody, OnlyTheFourFieldsAsTextsMaySend) {
    // The expected order differs from the order given here because QJsonObject keeps its keys
    // sorted. An empty bio is a valid change and is written as null.
    const QJsonObject all{{"fullName", " Ada "}, {"bio", ""}, {"website", "example.org"}, {"birthDate", "1990-12-10"}};
    EXPECT_EQ(profileChangeBody(all, kToday).value_or("refused"),
              R"({"bio":null,"birthDate":"1990-12-10","fullName":"Ada","website":"https://example.org"})");

    // One bad member refuses the whole object, even beside a valid fullName. A JSON null is
    // refused too: a field is cleared with an empty or blank text, not with null.
    const QJsonObject refused[] = {
        {},
        {{"displayName", "Ada"}},
        {{"fullName", "Ada"}, {"age", "30"}},
        {{"bio", 5}},
        {{"bio", QJsonValue::Null}},
        {{"website", QJsonArray{"example.org"}}},
    };
    for (const QJsonObject& fields : refused) {
        EXPECT_FALSE(profileChangeBody(fields, kToday)) << QJsonDocument(fields).toJson().constData();
    }
}

TEST(ProfileChangeBody, TheOldestBirthDateFollowsTodaysDay) {
    EXPECT_EQ(earliestBirthDate(QDate(2025, 5, 31)), QDate(1895, 5, 31));
    // The limit lies 130 years back. 1894 has no 29 February, so the day moves forward to 1 March,
    // where QDate::addYears(-130) would give 28 February.
    EXPECT_EQ(earliestBirthDate(QDate(2024, 2, 29)), QDate(1894, 3, 1));
    EXPECT_EQ(bodyFor("birthDate", "1894-03-01", QDate(2024, 2, 29)), R"({"birthDate":"1894-03-01"})");
    EXPECT_EQ(bodyFor("birthDate", "1894-02-28", QDate(2024, 2, 29)), "refused");
}

TEST(ProfileAnswerCheck, OnlyAValidProfileObjectIsTaken) {
    const QByteArray longWebsite = "https://example.org/" + QByteArray(2980, 'w');
    struct Case {
        const char* name;
        QByteArray body;
        bool taken;
    };
    const Case cases[] = {
        {"display name only", R"({"displayName":"Ada"})", true},
        {"every member", R"({"displayName":"Ada","fullName":null,"bio":"x","website":null,"birthDate":"1990-12-10","age":35})",
         true},
        {"unknown members ignored", R"({"displayName":"Ada","theme":{"dark":true},"age":null})", true},
        {"website of 3000 code points", "{\"displayName\":\"Ada\",\"website\":\"" + longWebsite + "\"}", true},
        {"age 0", R"({"displayName":"Ada","age":0})", true},
        {"age 130", R"({"displayName":"Ada","age":130})", true},
        {"display name missing", R"({"fullName":"Ada"})", false},
        {"display name empty", R"({"displayName":""})", false},
        {"display name blank", R"({"displayName":"  "})", false},
        {"display name with NUL", R"({"displayName":"A\u0000da"})", false},
        {"display name a number", R"({"displayName":5})", false},
        {"display name of 256", "{\"displayName\":\"" + QByteArray(256, 'n') + "\"}", false},
        {"age 131", R"({"displayName":"Ada","age":131})", false},
        {"age -1", R"({"displayName":"Ada","age":-1})", false},
        {"age 30.5", R"({"displayName":"Ada","age":30.5})", false},
        {"age 30.0", R"({"displayName":"Ada","age":30.0})", false},
        {"age a text", R"({"displayName":"Ada","age":"30"})", false},
        {"birth date empty", R"({"displayName":"Ada","birthDate":""})", false},
        {"birth date not canonical", R"({"displayName":"Ada","birthDate":"1990-1-10"})", false},
        {"a bell in the bio", R"({"displayName":"Ada","bio":"a\u0007b"})", false},
        {"full name a number", R"({"displayName":"Ada","fullName":7})", false},
        {"an array", R"([{"displayName":"Ada"}])", false},
        {"not JSON", R"({"displayName":)", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseProfileAnswer(c.body).has_value(), c.taken) << c.name;
    }
}

// The server's handler looks up script for each request, so a test can replace it at any time and
// the next request gets the new answer. Members are built in declaration order: client comes last
// because its constructor needs https_ and authorization, and it is destroyed first.
class ProfileClientTest : public ::testing::Test {
public:
    // script is declared after https_ and does not exist yet when this lambda is made. That works
    // because the lambda holds only this and reads script when a request arrives.
    ProfileClientTest()
        : https_([this](const RecordedRequest& request) { return script(request); }),
          client(&https_.endpoints(), https_.client(), authorization) {}

    // A task without a result yields an empty ProfileAnswer, so the test goes on and reports its
    // other expectations as well.
    ProfileAnswer run(Task<ProfileAnswer> task) {
        EXPECT_TRUE(runTask(task, kProfileDeadlineMs, "profile call"));
        return task.result() ? *task.result() : ProfileAnswer{};
    }
    ProfileAnswer load() { return run(loadProfile(client)); }
    // The default change is a valid one, so an error from a bare save() comes from the answer, the
    // token or the flag, not from the fields.
    ProfileAnswer save(const QJsonObject& fields = {{"fullName", "Ada"}}) { return run(saveProfile(client, fields)); }
    // The list is not cleared between calls, so a size is the total over the whole test so far.
    const QList<RecordedRequest>& requests() { return https_.server().requests(); }

    ScriptedHttps https_;
    std::function<QByteArray(const RecordedRequest&)> script = [](const RecordedRequest&) {
        return profileAnswer(kValidProfile);
    };
    CountingAuthorization authorization;
    ProfileClient client;
};

TEST_F(ProfileClientTest, LoadAndSaveSendWhatTheServiceExpects) {
    const ProfileAnswer loaded = load();
    EXPECT_EQ(loaded.error, QString());
    ASSERT_TRUE(loaded.profile);
    EXPECT_EQ(loaded.profile->value("fullName").toString(), "Ada Lovelace");
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests()[0].method, "GET");
    EXPECT_EQ(requests()[0].target, kProfileTarget);
    EXPECT_EQ(requests()[0].header("Authorization"), "Bearer " + authorization.token.toLatin1());
    EXPECT_EQ(requests()[0].header("Accept"), "application/json");
    EXPECT_TRUE(requests()[0].body.isEmpty());

    // The rules of profileChangeBody must show in what is sent: the website is trimmed and gets
    // https, the blank bio becomes null.
    const ProfileAnswer saved = save({{"website", " example.org "}, {"bio", "  "}});
    EXPECT_TRUE(saved.profile);
    ASSERT_EQ(requests().size(), 2);
    EXPECT_EQ(requests()[1].method, "PATCH");
    EXPECT_EQ(requests()[1].target, kProfileTarget);
    EXPECT_EQ(requests()[1].body, R"({"bio":null,"website":"https://example.org"})");
    EXPECT_TRUE(requests()[1].header("Content-Type").startsWith("application/json"));
    EXPECT_FALSE(client.inFlight);
    EXPECT_EQ(authorization.unauthorizedReports, 0);
}

TEST_F(ProfileClientTest, EveryOtherAnswerComesToItsWord) {
    struct Case {
        const char* name;
        QByteArray response;
        QLatin1String word;
    };
    // A 403 is told apart by its error code. Status 201 fails even with a valid profile. The last
    // body has a valid display name and an unknown member, which is ignored when parsing, so its
    // size alone decides, and the word is kProfileNetwork rather than kProfileProtocol.
    const Case cases[] = {
        {"400", profileErrorAnswer(400, "INVALID_PROFILE"), kProfileInvalid},
        {"403 device not bound", profileErrorAnswer(403, "DEVICE_NOT_BOUND"), kProfileUnavailable},
        {"403 another code", profileErrorAnswer(403, "ACCOUNT_SUSPENDED"), kProfileProtocol},
        {"404", profileErrorAnswer(404, {}), kProfileProtocol},
        {"408", profileErrorAnswer(408, {}), kProfileNetwork},
        {"425", profileErrorAnswer(425, {}), kProfileNetwork},
        {"429", profileErrorAnswer(429, {}), kProfileRateLimited},
        {"500", profileErrorAnswer(500, {}), kProfileNetwork},
        {"503", profileErrorAnswer(503, {}), kProfileNetwork},
        {"204", httpResponse(204, {}), kProfileProtocol},
        {"201 with a valid profile", httpResponse(201, kValidProfile), kProfileProtocol},
        {"200 without a display name", profileAnswer(R"({"fullName":"Ada"})"), kProfileProtocol},
        {"200 with age 131", profileAnswer(R"({"displayName":"Ada","age":131})"), kProfileProtocol},
        {"200 not JSON", profileAnswer("<html>"), kProfileProtocol},
        {"body over its bound",
         profileAnswer("{\"displayName\":\"Ada\",\"pad\":\"" + QByteArray(70000, 'x') + "\"}"), kProfileNetwork},
    };
    for (const Case& c : cases) {
        script = [&c](const RecordedRequest&) { return c.response; };
        // Load and save must map answers alike. Each call also relies on the failed one before it
        // having lowered the flag, or it would come to kProfileInProgress.
        for (const bool change : {false, true}) {
            const ProfileAnswer answer = change ? save() : load();
            EXPECT_FALSE(answer.profile) << c.name;
            EXPECT_EQ(answer.error, c.word) << c.name << (change ? " (save)" : " (load)");
        }
    }
    // This takes in both 403 rows: a refused device or account is not reported as a rejected
    // token.
    EXPECT_EQ(authorization.unauthorizedReports, 0);

    // A 401 is reported once to the sign-in before the answer.
    script = [](const RecordedRequest&) { return profileErrorAnswer(401, {}); };
    EXPECT_EQ(load().error, kProfileUnavailable);
    EXPECT_EQ(authorization.unauthorizedReports, 1);
    EXPECT_FALSE(client.inFlight);
}

TEST_F(ProfileClientTest, ARefusedChangeOrAMissingTokenSendsNothing) {
    for (const bool busyBefore : {false, true}) {
        // Raises the flag by hand, as if a request were running. The word must still be
        // kProfileInvalid, which shows that the fields are checked before the flag, and a refused
        // change must neither raise nor lower it.
        client.inFlight = busyBefore;
        EXPECT_EQ(save({{"website", "http://example.org"}}).error, kProfileInvalid);
        EXPECT_EQ(save({{"nickname", "ada"}}).error, kProfileInvalid);
        EXPECT_EQ(client.inFlight, busyBefore);
    }
    // The last pass left the flag up; without this the calls below would come to
    // kProfileInProgress.
    client.inFlight = false;

    for (const BearerState state : {BearerState::SignedOut, BearerState::Closing}) {
        authorization.state = state;
        EXPECT_EQ(load().error, kProfileUnavailable);
    }
    authorization.state = BearerState::Available;
    // The state says a token is available, but a bearer token may not contain a space, so no
    // request may be made with it.
    authorization.token = QStringLiteral("has space");
    EXPECT_EQ(save().error, kProfileUnavailable);
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_FALSE(client.inFlight);
}

TEST_F(ProfileClientTest, AnAnswerToAnEarlierSignInIsUnavailable) {
    struct Case {
        const char* name;
        // Runs in the server's handler, after the request has arrived and before its answer goes
        // back, so the sign-in changes exactly while the request is on its way.
        std::function<void(CountingAuthorization&)> change;
    };
    const Case cases[] = {
        {"another token", [](CountingAuthorization& a) { a.token = QStringLiteral("another-token"); }},
        {"signed out", [](CountingAuthorization& a) { a.state = BearerState::SignedOut; }},
    };
    for (const Case& c : cases) {
        const QString token = authorization.token;
        script = [this, &c](const RecordedRequest&) {
            c.change(authorization);
            return profileAnswer(kValidProfile);
        };
        const ProfileAnswer answer = load();
        EXPECT_FALSE(answer.profile) << c.name;
        EXPECT_EQ(answer.error, kProfileUnavailable) << c.name;
        // Both must be restored. If the token stayed "another-token", the 401 part below would set
        // the token already held and nothing would have changed; if the state stayed SignedOut, no
        // request would be sent at all.
        authorization.token = token;
        authorization.state = BearerState::Available;
    }
    // Not even a 401 to a token no longer held is reported.
    script = [this](const RecordedRequest&) {
        authorization.token = QStringLiteral("another-token");
        return profileErrorAnswer(401, {});
    };
    EXPECT_EQ(load().error, kProfileUnavailable);
    EXPECT_EQ(authorization.unauthorizedReports, 0);
}

TEST_F(ProfileClientTest, ASecondRequestIsInProgressUntilTheFirstEndsOrIsDropped) {
    bool stall = true;
    // An empty answer leaves the request waiting. stall is read at each request, so clearing it
    // later needs no new script.
    script = [&stall](const RecordedRequest&) { return stall ? QByteArray() : profileAnswer(kValidProfile); };
    {
        // The inner block bounds the task's life: its end destroys the task while it is still
        // waiting, and that alone must lower the flag.
        Task<ProfileAnswer> first = loadProfile(client);
        first.start();
        ASSERT_TRUE(runUntil([this] { return requests().size() == 1; }, kProfileDeadlineMs, "first request"));
        EXPECT_TRUE(client.inFlight);

        EXPECT_EQ(save().error, kProfileInProgress);
        EXPECT_EQ(load().error, kProfileInProgress);
        // Gives a wrongly sent second request time to reach the server before the count is
        // checked.
        runFor(50);
        EXPECT_EQ(requests().size(), 1);
        EXPECT_TRUE(client.inFlight);
        EXPECT_FALSE(first.finished());
    }  // dropped while it waits for the network
    EXPECT_FALSE(client.inFlight);

    stall = false;
    EXPECT_TRUE(load().profile);
    EXPECT_EQ(requests().size(), 2);
}

}  // namespace
}  // namespace vesk::kit::testing
