// Sign-in and registration against a scripted TLS server that gives each answer exactly: the
// status table, the local limits checked before anything is sent, and what is stored.
#include "kit/auth/authentication.h"
#include "kit/support/account_calls.h"
#include "kit/support/scripted_auth.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <string>

namespace vesk::kit {
namespace {

using testing::errorBody;
using testing::httpResponse;
using testing::RecordedRequest;
using testing::ScriptedAuthentication;
using testing::userB;

// Drives an Authentication client against a scripted server and compares the outcome it returns,
// the requests the server recorded and the record left in the store folder. Each test builds the
// server, lets it make the client, then makes a call through the scripted helper. Table tests do
// this afresh per row, so no session or request count carries over. Where a test is about what is
// sent, the server answers 503: Unavailable then means the request went out, while Invalid means
// the client refused it locally.
QByteArray sessionBody(const QByteArray& extra = {}) {
    // The extra text goes in straight after the token value and before the closing brace, so it
    // must begin with a comma, as in ,"registrationPending":true. userB() goes in unquoted because
    // it has to be a complete JSON object already.
    return "{\"user\":" + userB() + ",\"token\":\"session-token-b\"" + extra + "}";
}

// At 15 bytes this lies inside the 8 to 72 bytes the limit table expects for a registration and
// below the 4096 it allows a sign-in, so it does not cause a refusal in the rows that use it.
const QString kSignInPassword = QStringLiteral("correct horse 1");

struct SignInStatusCase {
    const char* name;
    // Picks both the call made and the path expected, since the same answer can mean success for
    // one call and a protocol error for the other.
    bool registration;
    int status;
    QByteArray body;
    std::optional<CredentialOutcome> failure;  // none: the call succeeds
};

TEST(SignInExchangeTest, EveryStatusMapsToItsOutcome) {
    // Success depends on the call: a registration needs 201 and a sign-in needs 200, and swapping
    // them gives Protocol although the body is good. The later rows keep the right status and
    // damage the body instead. The upper-case row relies on userB() holding that lower-case text;
    // if it did not, replace() would change nothing and the body would still be accepted.
    const SignInStatusCase cases[] = {
        {"registration 201", true, 201, sessionBody(), std::nullopt},
        {"registration 200", true, 200, sessionBody(), CredentialOutcome::Protocol},
        {"sign-in 200", false, 200, sessionBody(), std::nullopt},
        {"sign-in 201", false, 201, sessionBody(), CredentialOutcome::Protocol},
        {"sign-in 401 INVALID_CREDENTIALS", false, 401, errorBody("INVALID_CREDENTIALS"),
         CredentialOutcome::BadCredentials},
        {"registration 401 INVALID_CREDENTIALS", true, 401, errorBody("INVALID_CREDENTIALS"),
         CredentialOutcome::Protocol},
        {"sign-in 403 ACCOUNT_SUSPENDED", false, 403, errorBody("ACCOUNT_SUSPENDED"), CredentialOutcome::Suspended},
        {"sign-in 403 another code", false, 403, errorBody("DEVICE_NOT_BOUND"), CredentialOutcome::Protocol},
        {"sign-in 409 EMAIL_ALREADY_EXISTS", false, 409, errorBody("EMAIL_ALREADY_EXISTS"),
         CredentialOutcome::EmailExists},
        {"registration 409 EMAIL_ALREADY_EXISTS", true, 409, errorBody("EMAIL_ALREADY_EXISTS"),
         CredentialOutcome::EmailExists},
        {"registration 400", true, 400, errorBody("INVALID_INPUT"), CredentialOutcome::Invalid},
        {"sign-in 429", false, 429, errorBody("RATE_LIMITED"), CredentialOutcome::RateLimited},
        {"sign-in 503", false, 503, {}, CredentialOutcome::Unavailable},
        {"sign-in 404", false, 404, errorBody("NOT_FOUND"), CredentialOutcome::Protocol},
        {"both tokens", false, 200, sessionBody(",\"replacementToken\":\"replacement-b\""),
         CredentialOutcome::Protocol},
        {"no token at all", false, 200, "{\"user\":" + userB() + "}", CredentialOutcome::Protocol},
        {"user not an object", false, 200, "{\"user\":[],\"token\":\"t\"}", CredentialOutcome::Protocol},
        {"upper-case user id", false, 200, sessionBody().replace("0a1b2c3d", "0A1B2C3D"), CredentialOutcome::Protocol},
        {"registration with a replacement token", true, 201,
         "{\"user\":" + userB() + ",\"replacementToken\":\"replacement-b\"}", CredentialOutcome::Protocol},
    };
    for (const SignInStatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler holds the row by reference, which is sound because the server is destroyed
        // at the end of this iteration, before the row goes away. The client is declared after the
        // server and is therefore destroyed first.
        ScriptedAuthentication scripted(
            [&c](const RecordedRequest&) { return httpResponse(c.status, c.body, {{"Content-Type", "application/json"}}); });
        const std::unique_ptr<Authentication> authentication = scripted.make();
        // Stays empty when the call succeeds, so one comparison with c.failure covers both result
        // types and both directions: an unexpected success fails just as a wrong outcome does.
        std::optional<CredentialOutcome> failure;
        if (c.registration) {
            const CredentialResult result =
                scripted.registerAccount(*authentication, QStringLiteral("bob@example.test"), kSignInPassword);
            if (!result.profile) failure = result.outcome;
        } else {
            const SignInResult result = scripted.signIn(*authentication, QStringLiteral("bob@example.test"),
                                                        kSignInPassword);
            if (!result.success) failure = result.outcome;
        }
        EXPECT_EQ(failure, c.failure);
        // One request exactly, which also shows that answers such as 429 and 503 are not retried
        // within the call. It has to be an ASSERT, because front() on the next line needs a
        // non-empty list.
        ASSERT_EQ(scripted.server().requests().size(), 1);
        EXPECT_EQ(scripted.server().requests().front().target,
                  c.registration ? QByteArray("/v1/auth/register") : QByteArray("/v1/auth/login"));
        // A failed call must leave no trace: the state is still SignedOut and the folder has no
        // record, even when the refused body carried a usable token, as in the row "sign-in 201".
        if (c.failure) {
            EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedOut);
            EXPECT_FALSE(scripted.folder().stored());
        } else {
            EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::SignedInConfirmed);
            const std::optional<StoredProfile> stored = decodeStoredProfile(scripted.folder().stored().value_or(""));
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->userID, QLatin1String(testing::kUserB));
            EXPECT_EQ(stored->token, QLatin1String("session-token-b"));
            // None of these bodies has registrationPending, so the flag follows from the call
            // made. The test of stored records below covers a sign-in that gets it from the
            // answer.
            EXPECT_EQ(stored->registrationSession, c.registration);
        }
    }
}

TEST(SignInExchangeTest, ARefusedConnectionIsUnavailable) {
    // This answer would make a sign-in succeed, so if the request reached the scripted server
    // after all, the expectations below would fail.
    ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(200, sessionBody()); });
    // Listening without a port lets the system pick a free one, and closing the listener leaves a
    // port that refuses connections. Only the port of the scripted URL is changed, and this
    // happens before make() so that the client is built on the altered endpoint.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    QUrl url = scripted.endpoints().urls.front();
    url.setPort(closed.serverPort());
    closed.close();
    scripted.endpoints().urls = {url};
    const std::unique_ptr<Authentication> authentication = scripted.make();
    const SignInResult result = scripted.signIn(*authentication, QStringLiteral("bob@example.test"), kSignInPassword);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.outcome, CredentialOutcome::Unavailable);
}

TEST(SignInExchangeTest, SignInAnswersShapeTheStoredRecord) {
    // A pending registration signs in as a registration session.
    ScriptedAuthentication pending([](const RecordedRequest&) {
        // The status is the ordinary 200 of a sign-in; registrationPending alone makes the stored
        // session a registration session.
        return httpResponse(200, sessionBody(",\"registrationPending\":true"));
    });
    std::unique_ptr<Authentication> authentication = pending.make();
    const SignInResult signedIn = pending.signIn(*authentication, QStringLiteral("  bob@example.test "),
                                                 kSignInPassword);
    ASSERT_TRUE(signedIn.success);
    EXPECT_TRUE(signedIn.success->signedIn);
    EXPECT_TRUE(decodeStoredProfile(pending.folder().stored().value_or(""))->registrationSession);
    const QJsonObject sent = QJsonDocument::fromJson(pending.server().requests().front().body).object();
    EXPECT_EQ(sent.value(QLatin1String("login")).toString(), QLatin1String("bob@example.test"));
    // Comparing raw bytes fixes more than the parsed check above it: the member order, the compact
    // form and the absence of any further member.
    EXPECT_EQ(pending.server().requests().front().body,
              QByteArray("{\"login\":\"bob@example.test\",\"password\":\"correct horse 1\"}"));

    // A replacement token leaves a pending entry, not a session.
    ScriptedAuthentication replacement([](const RecordedRequest&) {
        // The token is present but empty here, and the answer is accepted. With a non-empty token
        // beside the replacement token, the status table expects Protocol.
        return httpResponse(200, "{\"user\":" + userB() + ",\"token\":\"\",\"replacementToken\":\"replacement-b\"}");
    });
    // Assigning destroys the first client while its scripted server is still in scope. From here
    // on the variable belongs to the second server and its own folder.
    authentication = replacement.make();
    const SignInResult entry = replacement.signIn(*authentication, QStringLiteral("4200002"), kSignInPassword);
    ASSERT_TRUE(entry.success);
    EXPECT_FALSE(entry.success->signedIn);
    EXPECT_TRUE(entry.success->withoutGeneration);
    EXPECT_EQ(entry.success->profile.userNumber, QLatin1String("4200002"));
    EXPECT_EQ(authentication->authenticationState().state, AuthenticationState::EntryPending);
    // The folder now holds an entry document instead of a profile, so it is read with the other
    // decoder. The replacementToken of the answer comes back as attemptToken.
    const std::optional<SignInEntry> stored = decodeSignInEntry(replacement.folder().stored().value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->attemptToken, QLatin1String("replacement-b"));
}

// A number typed as the program shows it, in groups of blanks, is sent as its digits; any other login only trimmed.
TEST(SignInExchangeTest, TheLoginIsSentTrimmedAndANumberWithoutItsGroupBlanks) {
    // Plain spaces are dropped from inside the text only when all the rest is digits. "301 18a"
    // keeps its space because of the letter. A tab or a no-break space is not a group blank, so
    // "301\t183 402" goes out whole, including the ordinary space it also contains.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  bob@example.test "), QStringLiteral("bob@example.test")},
        {QStringLiteral("301 183 402 1"), QStringLiteral("3011834021")},
        {QStringLiteral(" 301  183 402 1 "), QStringLiteral("3011834021")},
        {QStringLiteral("3011834021"), QStringLiteral("3011834021")},
        {QStringLiteral("301\t183 402"), QStringLiteral("301\t183 402")},
        {QString::fromUtf8("301\u00a0183"), QString::fromUtf8("301\u00a0183")},
        {QStringLiteral("bob 1@example.test"), QStringLiteral("bob 1@example.test")},
        {QStringLiteral("301 18a"), QStringLiteral("301 18a")},
    };
    for (const auto& [typed, sent] : cases) {
        SCOPED_TRACE(typed.toStdString());
        ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(503, {}); });
        const std::unique_ptr<Authentication> authentication = scripted.make();
        EXPECT_EQ(scripted.signIn(*authentication, typed, kSignInPassword).outcome, CredentialOutcome::Unavailable);
        ASSERT_EQ(scripted.server().requests().size(), 1);
        // The body is parsed before comparing, because JSON escapes a tab and the raw bytes would
        // not match the typed text.
        const QJsonObject body = QJsonDocument::fromJson(scripted.server().requests().front().body).object();
        EXPECT_EQ(body.value(QLatin1String("login")).toString(), sent);
    }
}

// UTF-8 text of `bytes` bytes: two-byte characters, then one ASCII letter when odd.
QString credentialOfUtf8Bytes(int bytes) {
    // U+00E9 takes two bytes in UTF-8. For 255 this gives 127 of them (254 bytes) and one "a", so
    // 128 characters; a limit that counted characters would let the oversized rows through.
    return QString(bytes / 2, QChar(0x00E9)) + (bytes % 2 != 0 ? QStringLiteral("a") : QString());
}

struct SignInLimitCase {
    const char* name;
    bool registration;
    QString login;  // the e-mail for a registration
    QString password;
    // True expects one request and Unavailable from the 503; false expects no request at all and
    // Invalid.
    bool sent;
};

TEST(SignInExchangeTest, LocalLimitsAreCheckedBeforeAnythingIsSent) {
    const QString mail = QStringLiteral("bob@example.test");
    // The login limit applies after the group blanks are removed: three groups of 85 digits make
    // 257 typed characters but 255 sent bytes, which passes, while two groups of 128 make 256 and
    // are refused. The registration password is counted in bytes as well, so 37 two-byte
    // characters (74 bytes) exceed 72. An unpaired surrogate has no UTF-8 form and is refused
    // whatever its length.
    const SignInLimitCase cases[] = {
        {"login of 255 bytes", false, credentialOfUtf8Bytes(255), kSignInPassword, true},
        {"login of 256 bytes", false, credentialOfUtf8Bytes(256), kSignInPassword, false},
        {"login of spaces only", false, QStringLiteral("   "), kSignInPassword, false},
        {"number of 255 digits in groups", false, QString(85, QChar(u'1')) + QStringLiteral(" ") +
             QString(85, QChar(u'2')) + QStringLiteral(" ") + QString(85, QChar(u'3')), kSignInPassword, true},
        {"number of 256 digits in groups", false, QString(128, QChar(u'1')) + QStringLiteral(" ") +
             QString(128, QChar(u'2')), kSignInPassword, false},
        {"password of 4096 bytes", false, mail, credentialOfUtf8Bytes(4096), true},
        {"password of 4097 bytes", false, mail, credentialOfUtf8Bytes(4097), false},
        {"empty password", false, mail, QString(), false},
        {"password with an unpaired surrogate", false, mail, QString(QChar(0xD800)) + QStringLiteral("abcdefgh"), false},
        {"registration password of 7 bytes", true, mail, QStringLiteral("1234567"), false},
        {"registration password of 8 bytes", true, mail, QStringLiteral("12345678"), true},
        {"registration password of 72 bytes", true, mail, credentialOfUtf8Bytes(72), true},
        {"registration password of 73 bytes", true, mail, credentialOfUtf8Bytes(73), false},
        {"registration password of 37 characters in 74 bytes", true, mail, QString(37, QChar(0x00E9)), false},
        {"registration e-mail without an at sign", true, QStringLiteral("bob.example.test"), kSignInPassword, false},
    };
    for (const SignInLimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAuthentication scripted([](const RecordedRequest&) { return httpResponse(503, {}); });
        const std::unique_ptr<Authentication> authentication = scripted.make();
        const CredentialOutcome outcome =
            c.registration ? scripted.registerAccount(*authentication, c.login, c.password).outcome
                           : scripted.signIn(*authentication, c.login, c.password).outcome;
        EXPECT_EQ(outcome, c.sent ? CredentialOutcome::Unavailable : CredentialOutcome::Invalid);
        EXPECT_EQ(scripted.server().requests().size(), c.sent ? 1 : 0);
    }
}

}  // namespace
}  // namespace vesk::kit
