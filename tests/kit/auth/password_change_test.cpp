// The password change against a scripted TLS server: the local limits checked before anything is
// sent, the two request bodies and their headers, and the mapping of every answer.
#include "kit/auth/authentication.h"
#include "kit/http/request_identity.h"
#include "kit/support/account_calls.h"
#include "kit/support/scripted_auth.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using testing::answering;
using testing::boundProfile;
using testing::errorBody;
using testing::finish;
using testing::hold;
using testing::httpResponse;
using testing::RecordedRequest;
using testing::sampleProfile;
using testing::ScriptedAuthentication;

// The hex letters matter: one test has the server send this id in upper case and expects this
// spelling back, another expects the upper-case form to be refused. An id of digits alone would
// make toUpper() change nothing.
constexpr char kChallenge[] = "0c0c0c0c-0000-4000-8000-00000000000c";
// Both texts are plain ASCII and within the limits for their field, so in tests that use them
// something else decides the outcome. The expected request body further down spells them out and
// has to change with them.
const QString kCurrent = QStringLiteral("correct horse 1");
const QString kFresh = QStringLiteral("battery staple 2");

// The id is pasted in unescaped, so it must hold no quote or backslash. Braces are fine inside the
// JSON string, which lets one case send a well-formed body with a badly formed id.
QByteArray challengeBody(const QByteArray& id) { return "{\"challengeId\":\"" + id + "\"}"; }

// Runs the call to its end and returns its result, so it cannot be used to leave a call pending.
// Leaving out the language passes a null string, for which the request is expected to carry
// kAnyLanguage.
PasswordChangeResult request(Authentication& authentication, const QString& current, const QString& fresh,
                             const QString& language = {}) {
    Task<PasswordChangeResult> task = authentication.requestPasswordChange(current, fresh, language);
    return finish(task, "password change");
}

PasswordConfirmOutcome confirm(Authentication& authentication, const QString& challengeId, const QString& code) {
    Task<PasswordConfirmOutcome> task = authentication.confirmPasswordChange(challengeId, code);
    return finish(task, "password confirmation");
}

// UTF-8 text of `bytes` bytes: two-byte characters, then one ASCII letter when odd.
QString passwordOfUtf8Bytes(int bytes) {
    // U+00E9 is one QChar but two bytes in UTF-8. For 73 this gives 36 of them plus one letter: 37
    // characters, 73 bytes. A limit that counted characters would therefore accept what the byte
    // limit must refuse.
    return QString(bytes / 2, QChar(0x00E9)) + (bytes % 2 != 0 ? QStringLiteral("a") : QString());
}

// The expected outcome also tells whether a request may reach the server, so a row needs no
// separate flag for that.
struct PasswordLimitCase {
    const char* name;
    QString current;
    QString fresh;
    PasswordChangeOutcome outcome;  // ChallengeIssued: sent
};

TEST(PasswordChangeTest, PasswordsAreCheckedBeforeAnythingIsSent) {
    // Rows sit on both sides of each limit: 8 to 72 bytes for the new password, 1 to 4096 for the
    // current one. The NUL and surrogate rows start with eight valid digits, so length cannot be
    // what refuses them. In the last row both passwords are bad and the outcome is Refused, so the
    // verdict on the current password comes first.
    const PasswordLimitCase cases[] = {
        {"new password of 7 bytes", kCurrent, QStringLiteral("1234567"), PasswordChangeOutcome::NewPasswordRefused},
        {"new password of 8 bytes", kCurrent, QStringLiteral("12345678"), PasswordChangeOutcome::ChallengeIssued},
        {"new password of 72 bytes", kCurrent, passwordOfUtf8Bytes(72), PasswordChangeOutcome::ChallengeIssued},
        {"new password of 73 bytes", kCurrent, passwordOfUtf8Bytes(73), PasswordChangeOutcome::NewPasswordRefused},
        {"new password with NUL", kCurrent, QStringLiteral("12345678") + QChar(u'\0'),
         PasswordChangeOutcome::NewPasswordRefused},
        {"new password with an unpaired surrogate", kCurrent, QStringLiteral("12345678") + QChar(0xDC00),
         PasswordChangeOutcome::NewPasswordRefused},
        {"empty current password", QString(), kFresh, PasswordChangeOutcome::Refused},
        {"current password of 4096 bytes", passwordOfUtf8Bytes(4096), kFresh, PasswordChangeOutcome::ChallengeIssued},
        {"current password of 4097 bytes", passwordOfUtf8Bytes(4097), kFresh, PasswordChangeOutcome::Refused},
        {"current password with NUL", QString(QChar(u'\0')), kFresh, PasswordChangeOutcome::Refused},
        {"both refused", QString(), QStringLiteral("1234567"), PasswordChangeOutcome::Refused},
    };
    for (const PasswordLimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The server would accept every row, so a refusal can only come from the local checks. A
        // new server for each row also starts the request count at zero.
        ScriptedAuthentication scripted(answering(202, challengeBody(kChallenge)));
        hold(scripted);
        const std::unique_ptr<Authentication> authentication = scripted.make();
        const PasswordChangeResult result = request(*authentication, c.current, c.fresh);
        EXPECT_EQ(result.outcome, c.outcome);
        // A refused row must leave both traces empty: no challenge id in the result and no request
        // at the server.
        const bool sent = c.outcome == PasswordChangeOutcome::ChallengeIssued;
        EXPECT_EQ(result.challengeId, sent ? QLatin1String(kChallenge) : QLatin1String(""));
        EXPECT_EQ(scripted.server().requests().size(), sent ? 1 : 0);
    }
}

// There is no field for an expected challenge id, because no row of the table may hand one out.
struct ChangeAnswerCase {
    const char* name;
    int status;
    QByteArray body;
    PasswordChangeOutcome outcome;
};

TEST(PasswordChangeTest, EveryAnswerOfTheFirstStepMapsToItsOutcome) {
    // A 202 counts only with a challenge id that is a string in the bare form, and a 200 does not
    // count even with a good id. For 403 and 503 the error code decides, compared with its case:
    // "mail_unavailable" is not MAIL_UNAVAILABLE. 401 has a test of its own, since it removes the
    // stored profile that this loop expects to find unchanged.
    const ChangeAnswerCase cases[] = {
        {"202 without a challenge id", 202, "{}", PasswordChangeOutcome::Failed},
        {"202 with a numeric challenge id", 202, "{\"challengeId\":7}", PasswordChangeOutcome::Failed},
        {"202 with braces", 202, challengeBody(QByteArray("{") + kChallenge + "}"), PasswordChangeOutcome::Failed},
        {"202 not JSON", 202, "accepted", PasswordChangeOutcome::Failed},
        {"200 with a challenge id", 200, challengeBody(kChallenge), PasswordChangeOutcome::Failed},
        {"400", 400, errorBody("INVALID_INPUT"), PasswordChangeOutcome::NewPasswordRefused},
        {"403 INVALID_PASSWORD", 403, errorBody("INVALID_PASSWORD"), PasswordChangeOutcome::WrongPassword},
        {"403 another code", 403, errorBody("DEVICE_NOT_BOUND"), PasswordChangeOutcome::Failed},
        {"429", 429, errorBody("RATE_LIMITED"), PasswordChangeOutcome::RateLimited},
        {"503 MAIL_UNAVAILABLE", 503, errorBody("MAIL_UNAVAILABLE"), PasswordChangeOutcome::MailUnavailable},
        {"503 without a code", 503, {}, PasswordChangeOutcome::Failed},
        {"503 another code", 503, errorBody("mail_unavailable"), PasswordChangeOutcome::Failed},
        {"500", 500, {}, PasswordChangeOutcome::Failed},
        {"410", 410, {}, PasswordChangeOutcome::Failed},
        {"no answer (over the bound)", 202, testing::overTheBound(), PasswordChangeOutcome::Failed},
    };
    for (const ChangeAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAuthentication scripted(answering(c.status, c.body));
        hold(scripted);
        const std::unique_ptr<Authentication> authentication = scripted.make();
        const PasswordChangeResult result = request(*authentication, kCurrent, kFresh);
        EXPECT_EQ(result.outcome, c.outcome);
        // Holds for the 200 row too, whose body carries a well-formed id: an id is handed out with
        // ChallengeIssued or not at all.
        EXPECT_TRUE(result.challengeId.isEmpty());
        // A failed change must not touch the sign-in record. The comparison is byte for byte, so
        // even rewriting the same profile with another encoding would show.
        EXPECT_EQ(scripted.folder().stored(), encodeStoredProfile(boundProfile()));
    }
}

TEST(PasswordChangeTest, TheChallengeIsHandedOnLowerCasedAndOnlyTheFirstStepNamesAGivenLanguage) {
    // The upper-case answer must come back lower-cased, because confirmPasswordChange() refuses an
    // upper-case id without sending it. Handed on as received, the id would be useless for the
    // second step.
    ScriptedAuthentication scripted(answering(202, challengeBody(QByteArray(kChallenge).toUpper())));
    hold(scripted);
    const std::unique_ptr<Authentication> authentication = scripted.make();
    const PasswordChangeResult result = request(*authentication, kCurrent, kFresh, QStringLiteral("de-CH"));
    EXPECT_EQ(result.outcome, PasswordChangeOutcome::ChallengeIssued);
    EXPECT_EQ(result.challengeId, QLatin1String(kChallenge));
    // The same Authentication is asked again without a language, so a "de-CH" kept from the call
    // before would show up in the second request.
    EXPECT_EQ(request(*authentication, kCurrent, kFresh).outcome, PasswordChangeOutcome::ChallengeIssued);

    // An ASSERT, since the lines below index into the list and would read past its end if a
    // request were missing.
    ASSERT_EQ(scripted.server().requests().size(), 2);
    // Use this reference only until the next call: recording another request can move the elements
    // of the list.
    const RecordedRequest& first = scripted.server().requests()[0];
    EXPECT_EQ(first.method, QByteArray("POST"));
    EXPECT_EQ(first.target, QByteArray("/v1/me/password/change"));
    EXPECT_EQ(first.header("Authorization"), QByteArray("Bearer session-token-a"));
    EXPECT_EQ(first.header("Accept-Language"), QByteArray("de-CH"));
    // Counted as well as compared, so that a header sent twice is noticed even when its value is
    // right.
    EXPECT_EQ(first.headerCount("Accept-Language"), 1);
    // Compared as raw bytes, so the order of the keys and the absence of spaces are part of the
    // expectation.
    EXPECT_EQ(first.body, QByteArray("{\"currentPassword\":\"correct horse 1\",\"newPassword\":\"battery staple 2\"}"));
    // Without a language the request names any language, never the system's locale (which Qt
    // would add to a request without the header) nor the language of another call.
    EXPECT_EQ(scripted.server().requests()[1].header("Accept-Language"), QByteArray(kAnyLanguage));
    EXPECT_EQ(scripted.server().requests()[1].headerCount("Accept-Language"), 1);
    EXPECT_EQ(confirm(*authentication, QString::fromLatin1(kChallenge), QStringLiteral("123456")),
              PasswordConfirmOutcome::Failed);  // the scripted 202 is no confirmation
    ASSERT_EQ(scripted.server().requests().size(), 3);
    EXPECT_EQ(scripted.server().requests()[2].header("Accept-Language"), QByteArray(kAnyLanguage));
    EXPECT_EQ(scripted.server().requests()[2].headerCount("Accept-Language"), 1);
}

// Unlike the answers in the table above, a 401 must drop the profile both in memory and in the
// folder. If the stored copy stayed behind, a later load would bring the ended session back.
TEST(PasswordChangeTest, AnUnauthorisedFirstStepEndsTheSession) {
    ScriptedAuthentication scripted(answering(401, errorBody("UNAUTHORIZED")));
    hold(scripted);
    const std::unique_ptr<Authentication> authentication = scripted.make();
    EXPECT_EQ(request(*authentication, kCurrent, kFresh).outcome, PasswordChangeOutcome::Unauthorized);
    EXPECT_FALSE(authentication->currentProfile());
    EXPECT_FALSE(scripted.folder().stored());
}

// The flag settles the expected outcome too: a row that is sent must end as Changed, any other as
// Refused.
struct CodeCase {
    const char* name;
    QString challengeId;
    QString code;
    bool sent;
};

TEST(PasswordChangeTest, TheCodeAndChallengeAreCheckedBeforeTheConfirmationIsSent) {
    const QString challenge = QString::fromLatin1(kChallenge);
    // "000000" shows that the code is handled as text, since a number would lose its zeros. U+FF11
    // is a digit to Unicode, and QChar::isDigit() accepts it, so that row fails if the check is
    // not limited to ASCII digits. The upper-case row is the same id as the valid rows, so its
    // spelling alone refuses it.
    const CodeCase cases[] = {
        {"six zeros", challenge, QStringLiteral("000000"), true},
        {"six digits", challenge, QStringLiteral("987654"), true},
        {"five digits", challenge, QStringLiteral("12345"), false},
        {"seven digits", challenge, QStringLiteral("1234567"), false},
        {"a letter", challenge, QStringLiteral("12a456"), false},
        {"a space", challenge, QStringLiteral("12 456"), false},
        {"full-width digits", challenge, QString(6, QChar(0xFF11)), false},
        {"empty", challenge, QString(), false},
        {"an upper-case challenge", challenge.toUpper(), QStringLiteral("123456"), false},
        {"an empty challenge", QString(), QStringLiteral("123456"), false},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This answer would confirm any code, so Refused has to come from the checks made before
        // sending.
        ScriptedAuthentication scripted(answering(200, "{\"changed\":true}"));
        hold(scripted);
        const std::unique_ptr<Authentication> authentication = scripted.make();
        EXPECT_EQ(confirm(*authentication, c.challengeId, c.code),
                  c.sent ? PasswordConfirmOutcome::Changed : PasswordConfirmOutcome::Refused);
        // Guards front() below, which must not be called on an empty list. A failure here ends the
        // whole test, not just the current row.
        ASSERT_EQ(scripted.server().requests().size(), c.sent ? 1 : 0);
        if (!c.sent) continue;
        const RecordedRequest& sent = scripted.server().requests().front();
        EXPECT_EQ(sent.target, QByteArray("/v1/me/password/change/confirm"));
        // toLatin1() loses nothing here, because the rows that get this far hold ASCII only. The
        // code is expected in quotes, as a JSON string.
        EXPECT_EQ(sent.body, "{\"challengeId\":\"" + c.challengeId.toLatin1() + "\",\"code\":\"" + c.code.toLatin1() + "\"}");
        EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer session-token-a"));
    }
}

struct ConfirmAnswerCase {
    const char* name;
    int status;
    QByteArray body;
    PasswordConfirmOutcome outcome;
};

TEST(PasswordChangeTest, EveryAnswerOfTheConfirmationMapsToItsOutcome) {
    // For 200 the status alone decides and the body is ignored, yet an answer over the bound still
    // fails. INVALID_PASSWORD belongs to the first step and means nothing special here, while 410
    // is Expired here and Failed there. 429 and 401 are recognised without any error code.
    const ConfirmAnswerCase cases[] = {
        {"200 with any body", 200, "not read", PasswordConfirmOutcome::Changed},
        {"403 INVALID_CODE", 403, errorBody("INVALID_CODE"), PasswordConfirmOutcome::WrongCode},
        {"403 another code", 403, errorBody("INVALID_PASSWORD"), PasswordConfirmOutcome::Failed},
        {"410", 410, errorBody("CHALLENGE_EXPIRED"), PasswordConfirmOutcome::Expired},
        {"429", 429, {}, PasswordConfirmOutcome::RateLimited},
        {"401", 401, {}, PasswordConfirmOutcome::Unauthorized},
        {"204", 204, {}, PasswordConfirmOutcome::Failed},
        {"500", 500, {}, PasswordConfirmOutcome::Failed},
        {"no answer (over the bound)", 200, testing::overTheBound(), PasswordConfirmOutcome::Failed},
    };
    for (const ConfirmAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAuthentication scripted(answering(c.status, c.body));
        hold(scripted);
        const std::unique_ptr<Authentication> authentication = scripted.make();
        EXPECT_EQ(confirm(*authentication, QString::fromLatin1(kChallenge), QStringLiteral("123456")), c.outcome);
        // Of these answers only the 401 row ends the session; after a wrong or expired code the
        // user stays signed in.
        EXPECT_EQ(authentication->currentProfile().has_value(), c.status != 401);
    }
}

TEST(PasswordChangeTest, BothStepsAreRefusedWithoutABoundDeviceOrWhileBusy) {
    ScriptedAuthentication unbound(answering(202, challengeBody(kChallenge)));
    // sampleProfile() takes the place of the bound profile the other tests hold, so there is a
    // sign-in but no bound device. The scripted 202 would satisfy the first step, which leaves the
    // local check as the reason for the refusal.
    hold(unbound, sampleProfile());
    std::unique_ptr<Authentication> authentication = unbound.make();
    EXPECT_EQ(request(*authentication, kCurrent, kFresh).outcome, PasswordChangeOutcome::Refused);
    EXPECT_EQ(confirm(*authentication, QString::fromLatin1(kChallenge), QStringLiteral("123456")),
              PasswordConfirmOutcome::Refused);
    EXPECT_TRUE(unbound.server().requests().isEmpty());

    // Nothing is stored for this one, so there is no profile at all. The scripted answer plays no
    // part, as no request may arrive.
    ScriptedAuthentication signedOut([](const RecordedRequest&) { return httpResponse(202, {}); });
    authentication = signedOut.make();
    EXPECT_EQ(request(*authentication, kCurrent, kFresh).outcome, PasswordChangeOutcome::Refused);
    EXPECT_TRUE(signedOut.server().requests().isEmpty());

    // An empty answer leaves the request without a reply, which keeps the first call in progress
    // while the others are tried.
    ScriptedAuthentication silent([](const RecordedRequest&) { return QByteArray(); });
    silent.folder().storeBytes(encodeStoredProfile(boundProfile()));
    authentication = silent.make();
    // Started by hand and not through request(), which would wait for a result that does not come.
    Task<PasswordChangeResult> first = authentication->requestPasswordChange(kCurrent, kFresh, QString());
    first.start();
    // Once the server has recorded the request the first call is certainly under way, so the
    // refusals that follow are caused by it and not by timing.
    ASSERT_TRUE(testing::runUntil([&] { return silent.server().requests().size() == 1; }, 10000, "first sent"));
    EXPECT_EQ(request(*authentication, kCurrent, kFresh).outcome, PasswordChangeOutcome::Refused);
    EXPECT_EQ(confirm(*authentication, QString::fromLatin1(kChallenge), QStringLiteral("123456")),
              PasswordConfirmOutcome::Refused);
    // Replacing the task drops the pending call first, so that the refusal after beginClosing()
    // stands for closing and not for a call in progress.
    first = Task<PasswordChangeResult>();
    authentication->beginClosing();
    EXPECT_EQ(request(*authentication, kCurrent, kFresh).outcome, PasswordChangeOutcome::Refused);
    // Still the one request from the first call: neither the two attempts made while busy nor the
    // one after closing began was sent.
    EXPECT_EQ(silent.server().requests().size(), 1);
}

}  // namespace
}  // namespace vesk::kit
